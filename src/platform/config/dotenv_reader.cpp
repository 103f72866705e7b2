#include "platform/config/dotenv_reader.h"

#include <string>

#include "platform/config/lines.h"

namespace tolvex::config {
namespace {

class DotenvParser {
 public:
  explicit DotenvParser(std::string text) : s_(std::move(text)) {}

  ErrorOr<Map> Parse() {
    Map m;
    while (SkipEmptyLines()) {
      std::size_t first_line = line_;
      if (Peek() == '#') {
        SkipToLineEnd();
        continue;
      }
      std::string key;
      std::string value;
      Error err = Entry(&key, &value);
      if (!err.ok())
        return err.Retold("dotenv: line " + std::to_string(first_line) + ": " + err.message());
      m.Set(key, Value::String(std::move(value)));
    }
    return m;
  }

 private:
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool AtLineEnd() const { return pos_ == s_.size() || s_[pos_] == '\n'; }

  void SkipBlanks() {
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
  }

  void SkipToLineEnd() {
    while (!AtLineEnd()) ++pos_;
  }

  // Skips blank lines and leading blanks; false at the end of the text.
  bool SkipEmptyLines() {
    for (;;) {
      SkipBlanks();
      if (pos_ == s_.size()) return false;
      if (s_[pos_] != '\n') return true;
      ++pos_;
      ++line_;
    }
  }

  Error Entry(std::string* key, std::string* value) {
    std::string_view rest = std::string_view(s_).substr(pos_);
    if (rest.substr(0, 6) == "export" && rest.size() > 6 && IsBlank(rest[6])) {
      pos_ += 6;
      SkipBlanks();
    }
    std::size_t start = pos_;
    while (!AtLineEnd() && s_[pos_] != '=') ++pos_;
    if (AtLineEnd()) return Error::Decode("expected NAME=value");
    std::string_view name = TrimBlanks(std::string_view(s_).substr(start, pos_ - start));
    if (name.empty()) return Error::Decode("empty name");
    for (char c : name) {
      if (IsBlank(c)) return Error::Decode("blank in name");
    }
    *key = std::string(name);
    std::size_t value_start = ++pos_;  // after '='
    SkipBlanks();
    if (Peek() == '\'' || Peek() == '"') return Quoted(value);
    pos_ = value_start;  // keeps a blank before a '#' visible to Unquoted
    Unquoted(value);
    return Error::Ok();
  }

  void Unquoted(std::string* value) {
    std::size_t start = pos_;
    SkipToLineEnd();
    std::string_view raw = std::string_view(s_).substr(start, pos_ - start);
    for (std::size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] == '#' && IsBlank(raw[i - 1])) {
        raw = raw.substr(0, i);
        break;
      }
    }
    *value = std::string(TrimBlanks(raw));
  }

  Error Quoted(std::string* value) {
    char quote = s_[pos_++];
    value->clear();
    for (;;) {
      if (pos_ == s_.size()) return Error::Decode("unclosed quote");
      char c = s_[pos_++];
      if (c == quote) break;
      if (c == '\n') ++line_;
      if (c != '\\' || quote == '\'' || pos_ == s_.size()) {
        *value += c;
        continue;
      }
      char e = s_[pos_];
      switch (e) {
        case 'n':
          *value += '\n';
          break;
        case 'r':
          *value += '\r';
          break;
        case 't':
          *value += '\t';
          break;
        case '"':
        case '\\':
        case '$':
          *value += e;
          break;
        default:
          *value += '\\';
          continue;  // e is read as an ordinary character
      }
      ++pos_;
    }
    SkipBlanks();
    if (Peek() == '#') SkipToLineEnd();
    if (!AtLineEnd()) return Error::Decode("text after closing quote");
    return Error::Ok();
  }

  std::string s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// The text with "\r\n" and lone "\r" turned into "\n".
std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

ErrorOr<Map> ParseDotenv(std::string_view text) {
  return DotenvParser(NormalizeLineEnds(StripBom(text))).Parse();
}

}  // namespace tolvex::config
