#include "platform/config/hcl_reader.h"

#include <string>

#include "platform/config/lines.h"
#include "platform/text/unicode.h"

namespace tolvex::config {
namespace {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c) || c == '-'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class HclParser {
 public:
  explicit HclParser(std::string_view text) : s_(text) {}

  ErrorOr<Map> Body() {
    Map m;
    for (;;) {
      Error err = SkipSpace(true);
      if (!err.ok()) return err;
      if (pos_ == s_.size()) return m;
      std::string name;
      if (!Ident(&name)) return Fail("expected an attribute name");
      err = SkipSpace(false);
      if (!err.ok()) return err;
      if (Peek() == '{' || Peek() == '"' || IsIdentStart(Peek())) {
        return Fail("blocks are not supported");
      }
      if (Peek() != '=') return Fail("expected '=' after " + name);
      ++pos_;
      ErrorOr<Value> v = Expr(1);
      if (!v.ok()) return v.error();
      err = SkipSpace(false);
      if (!err.ok()) return err;
      if (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') {
        return Fail("expected a line break after the value of " + name);
      }
      m.Set(name, std::move(v).value());
    }
  }

 private:
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  std::size_t Line() const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') ++line;
    }
    return line;
  }

  Error Fail(const std::string& what) const {
    return Error::Decode("hcl: line " + std::to_string(Line()) + ": " + what);
  }

  // Skips blanks and comments, and line breaks too when newlines is true.
  Error SkipSpace(bool newlines) {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (IsBlank(c) || (newlines && (c == '\n' || c == '\r'))) {
        ++pos_;
      } else if (c == '#' || s_.substr(pos_, 2) == "//") {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else if (s_.substr(pos_, 2) == "/*") {
        std::size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return Fail("unclosed comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return Error::Ok();
  }

  bool Ident(std::string* out) {
    if (!IsIdentStart(Peek())) return false;
    std::size_t start = pos_;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    *out = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  ErrorOr<Value> Expr(int depth) {
    if (depth > kMaxNesting) return Fail("nesting too deep");
    Error err = SkipSpace(false);
    if (!err.ok()) return err;
    char c = Peek();
    if (c == '"') {
      std::string text;
      err = String(&text);
      if (!err.ok()) return err;
      return Value::String(std::move(text));
    }
    if (c == '-' || IsDigit(c)) return Number();
    if (c == '[') return List(depth);
    if (c == '{') return Object(depth);
    std::string word;
    if (Ident(&word)) {
      if (word == "true") return Value::Bool(true);
      if (word == "false") return Value::Bool(false);
      if (word == "null") return Value::Null();
      return Fail("unsupported expression " + word);
    }
    if (pos_ == s_.size() || c == '\n' || c == '\r') return Fail("missing value");
    return Fail(std::string("unsupported expression starting with '") + c + "'");
  }

  ErrorOr<Value> Number() {
    std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    std::size_t digits = pos_;
    while (IsDigit(Peek())) ++pos_;
    if (pos_ == digits) return Fail("expected a number");
    if (Peek() == '.') {
      std::size_t frac = ++pos_;
      while (IsDigit(Peek())) ++pos_;
      if (pos_ == frac) return Fail("expected digits after '.'");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      std::size_t exp = pos_;
      while (IsDigit(Peek())) ++pos_;
      if (pos_ == exp) return Fail("expected digits in the exponent");
    }
    if (IsIdentChar(Peek())) return Fail("malformed number");
    return DecimalNumber(s_.substr(start, pos_ - start));
  }

  // Reads n hexadecimal digits after an escape letter.
  bool HexEscape(int n, char32_t* cp) {
    if (pos_ + n > s_.size()) return false;
    *cp = 0;
    for (int i = 0; i < n; ++i) {
      int d = HexDigit(s_[pos_ + i]);
      if (d < 0) return false;
      *cp = *cp * 16 + static_cast<char32_t>(d);
    }
    pos_ += n;
    return true;
  }

  Error String(std::string* out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ == s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') {
        return Fail("unclosed string");
      }
      char c = s_[pos_++];
      if (c == '"') return Error::Ok();
      if ((c == '$' || c == '%') && Peek() == '{')
        return Fail("template interpolation is not supported");
      if ((c == '$' || c == '%') && Peek() == c && s_.substr(pos_ + 1, 1) == "{") {
        *out += c;
        *out += '{';
        pos_ += 2;
        continue;
      }
      if (c != '\\') {
        *out += c;
        continue;
      }
      char e = Peek();
      ++pos_;
      char32_t cp = 0;
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case '"':
        case '\\':
          *out += e;
          break;
        case 'u':
        case 'U':
          if (!HexEscape(e == 'u' ? 4 : 8, &cp)) return Fail("malformed unicode escape");
          text::AppendUtf8(out, cp);
          break;
        default:
          return Fail("unknown escape in string");
      }
    }
  }

  ErrorOr<Value> List(int depth) {
    ++pos_;  // '['
    std::vector<Value> items;
    for (;;) {
      Error err = SkipSpace(true);
      if (!err.ok()) return err;
      if (Peek() == ']') break;
      ErrorOr<Value> v = Expr(depth + 1);
      if (!v.ok()) return v.error();
      items.push_back(std::move(v).value());
      err = SkipSpace(true);
      if (!err.ok()) return err;
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != ']') {
        return Fail("expected ',' or ']' in list");
      }
    }
    ++pos_;
    return Value::List(std::move(items));
  }

  ErrorOr<Value> Object(int depth) {
    ++pos_;  // '{'
    Map m;
    for (;;) {
      Error err = SkipSpace(true);
      if (!err.ok()) return err;
      if (Peek() == '}') break;
      std::string key;
      if (Peek() == '"') {
        err = String(&key);
        if (!err.ok()) return err;
      } else if (!Ident(&key)) {
        return Fail("expected an object key");
      }
      err = SkipSpace(false);
      if (!err.ok()) return err;
      if (Peek() != '=' && Peek() != ':') return Fail("expected '=' after object key " + key);
      ++pos_;
      ErrorOr<Value> v = Expr(depth + 1);
      if (!v.ok()) return v.error();
      m.Set(key, std::move(v).value());
      err = SkipSpace(false);
      if (!err.ok()) return err;
      char c = Peek();
      if (c == ',' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c != '}') {
        return Fail("expected ',', a line break or '}' in object");
      }
    }
    ++pos_;
    return Value::Of(std::move(m));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

ErrorOr<Map> ParseHcl(std::string_view text) { return HclParser(StripBom(text)).Body(); }

}  // namespace tolvex::config
