#include "platform/json/reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/json/syntax.h"
#include "platform/text/unicode.h"

namespace tolvex::json {
namespace {

using Kind = Value::Kind;

// Bytes that end a plain run inside a string: the quote, the backslash, control
// characters (an error) and every byte of a multi-byte sequence (checked one by one).
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

bool IsSpace(char c) { return IsJsonSpace(c); }
bool IsDigit(char c) { return IsJsonDigit(c); }

// One parse. Containers being read sit on stack_; the elements read so far of every open
// array share items_, and the members of every open object share members_, each container
// owning the tail from its Frame::start. Closing a container moves its tail into a vector of
// the right size, or hands over the whole scratch buffer when the tail is all of it.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in), p_(in.data()), end_(in.data() + in.size()) {
    // Room for a small document's first containers, so that a stream of
    // small chunks does not grow each list from nothing on every parse.
    members_.reserve(8);
    items_.reserve(8);
    stack_.reserve(8);
  }

  ErrorOr<Value> Run(ParseMode mode) {
    SkipSpace();
    if (p_ == end_) return Error::Eof();
    if (!ParseTree()) return std::move(err_);
    if (mode == ParseMode::kWholeInput) {
      SkipSpace();
      if (p_ != end_) return Invalid("after top-level value");
    }
    return std::move(result_);
  }

 private:
  struct Frame {
    bool object;
    std::size_t start;
  };

  // Reads the value at p_ with everything nested in it; false with err_ set on failure.
  bool ParseTree() {
    for (;;) {
      SkipSpace();
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      if (*p_ == '[' || *p_ == '{') {
        bool empty = false;
        if (!Open(&empty)) return false;
        if (!empty) continue;  // its first element comes next
      } else if (!ParseScalar(Target())) {
        return false;
      }
      bool more = false;
      if (!AfterValue(&more)) return false;
      if (!more) return true;
    }
  }

  // Opens the container at p_ and prepares its first element; an empty container is
  // closed at once and reported through *empty.
  bool Open(bool* empty) {
    if (stack_.size() == static_cast<std::size_t>(kMaxDepth))
      return Fail(Error::Decode("exceeded max depth"));
    const bool object = *p_ == '{';
    ++p_;
    stack_.push_back({object, object ? members_.size() : items_.size()});
    SkipSpace();
    if (p_ != end_ && *p_ == (object ? '}' : ']')) {
      ++p_;
      Close();
      *empty = true;
      return true;
    }
    return BeginElement();
  }

  // After a complete value: closes the containers that end here, then prepares the next
  // element (*more) or finds the outermost value complete (!*more).
  bool AfterValue(bool* more) {
    for (;;) {
      if (stack_.empty()) {
        *more = false;
        return true;
      }
      SkipSpace();
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      const bool object = stack_.back().object;
      if (*p_ == ',') {
        ++p_;
        *more = true;
        return BeginElement();
      }
      if (*p_ != (object ? '}' : ']')) {
        return Fail(Invalid(object ? "after object key:value pair" : "after array element"));
      }
      ++p_;
      Close();
    }
  }

  // Makes room for the next element of the innermost container: a fresh slot in an array,
  // the key and its colon in an object.
  bool BeginElement() {
    if (!stack_.back().object) {
      items_.emplace_back();
      return true;
    }
    SkipSpace();
    if (p_ == end_ || *p_ != '"')
      return Fail(Invalid("looking for beginning of object key string"));
    members_.emplace_back();
    if (!ParseString(&members_.back().first)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return Fail(Invalid("after object key"));
    ++p_;
    return true;
  }

  // Ends the innermost container and stores it where its parent expects the next value.
  void Close() {
    const Frame top = stack_.back();
    stack_.pop_back();
    Value v;
    if (top.object) {
      v.kind = Kind::kObject;
      TakeTail(&members_, top.start, &v.members);
    } else {
      v.kind = Kind::kArray;
      TakeTail(&items_, top.start, &v.items);
    }
    *Target() = std::move(v);
  }

  template <typename T>
  static void TakeTail(std::vector<T>* scratch, std::size_t start, std::vector<T>* out) {
    if (start == 0) {  // the whole scratch list: hand over its buffer
      out->swap(*scratch);
      return;
    }
    out->assign(std::make_move_iterator(scratch->begin() + start),
                std::make_move_iterator(scratch->end()));
    scratch->erase(scratch->begin() + start, scratch->end());
  }

  // Where the value being read goes.
  Value* Target() {
    if (stack_.empty()) return &result_;
    return stack_.back().object ? &members_.back().second : &items_.back();
  }

  bool ParseScalar(Value* v) {
    switch (*p_) {
      case '"':
        v->kind = Kind::kString;
        return ParseString(&v->text);
      case 't':
        v->kind = Kind::kBool;
        v->boolean = true;
        return ParseLiteral("true");
      case 'f':
        v->kind = Kind::kBool;
        return ParseLiteral("false");
      case 'n':
        return ParseLiteral("null");
      default:
        if (*p_ == '-' || IsDigit(*p_)) {
          v->kind = Kind::kNumber;
          return ParseNumber(&v->text);
        }
        return Fail(Invalid("looking for beginning of value"));
    }
  }

  bool ParseLiteral(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      ++p_;
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      if (*p_ != word[i]) {
        return Fail(Invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')"));
      }
    }
    ++p_;
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool ParseNumber(std::string* out) {
    const char* start = p_;
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      if (!IsDigit(*p_)) return Fail(Invalid("in numeric literal"));
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      SkipDigits();
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      if (!IsDigit(*p_)) return Fail(Invalid("after decimal point in numeric literal"));
      SkipDigits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      if (!IsDigit(*p_)) return Fail(Invalid("in exponent of numeric literal"));
      SkipDigits();
    }
    out->assign(start, p_ - start);
    return true;
  }

  // Reads the string whose opening quote is at p_ and appends its decoded contents.
  bool ParseString(std::string* out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      SkipPlainWords();
      while (p_ != end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
      out->append(run, p_ - run);
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!ParseEscape(out)) return false;
      } else if (c < 0x20) {
        return Fail(Invalid("in string literal"));
      } else {
        const text::Decoded d = text::DecodeUtf8(in_, p_ - in_.data());
        if (d.valid) {
          out->append(p_, d.len);
        } else {
          text::AppendUtf8(out, text::kReplacementChar);
        }
        p_ += d.len;
      }
    }
  }

  // Decodes the escape whose backslash is at p_.
  bool ParseEscape(std::string* out) {
    ++p_;
    if (p_ == end_) return Fail(Error::UnexpectedEof());
    const int simple = EscapedChar(*p_);
    if (simple == kBadEscape) return Fail(Invalid("in string escape code"));
    ++p_;
    if (simple != kUnicodeEscape) {
      out->push_back(static_cast<char>(simple));
      return true;
    }
    char32_t cp = 0;
    if (!ParseHex4(&cp)) return false;
    if (IsHighSurrogate(cp)) {
      // A high surrogate pairs only with an escaped low surrogate right after it; the
      // following escape is otherwise left for the next round.
      const char32_t low = end_ - p_ >= 6 ? EscapedLowSurrogate(p_) : 0;
      if (low != 0) {
        cp = CombineSurrogates(cp, low);
        p_ += 6;
      } else {
        cp = text::kReplacementChar;
      }
    }
    text::AppendUtf8(out, cp);  // a lone low surrogate becomes U+FFFD here
    return true;
  }

  bool ParseHex4(char32_t* cp) {
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) return Fail(Error::UnexpectedEof());
      const int d = HexDigit(*p_);
      if (d < 0) return Fail(Invalid("in \\u hexadecimal character escape"));
      *cp = (*cp << 4) | static_cast<char32_t>(d);
    }
    return true;
  }

  // Steps over whole 8-byte words that hold no kStringStop byte; the byte loop after it
  // finds the exact stop.
  void SkipPlainWords() {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const auto has_byte_below = [](uint64_t w, uint64_t n) { return (w - kOnes * n) & ~w & kHigh; };
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      const uint64_t stop = (w & kHigh) | has_byte_below(w, 0x20) |
                            has_byte_below(w ^ (kOnes * '"'), 1) |
                            has_byte_below(w ^ (kOnes * '\\'), 1);
      if (stop != 0) return;
      p_ += 8;
    }
  }

  void SkipSpace() {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }

  void SkipDigits() {
    while (p_ != end_ && IsDigit(*p_)) ++p_;
  }

  // "invalid character 'c' <where>" for the character at p_, or "unexpected EOF" at the end.
  Error Invalid(std::string_view where) const {
    if (p_ == end_) return Error::UnexpectedEof();
    return Error::Decode("invalid character " + QuoteChar(in_, p_ - in_.data()) + " " +
                         std::string(where));
  }

  bool Fail(Error error) {
    err_ = std::move(error);
    return false;
  }

  std::string_view in_;
  const char* p_;
  const char* end_;
  std::vector<Frame> stack_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
  Value result_;
  Error err_ = Error::Ok();
};

}  // namespace

ErrorOr<Value> Parse(std::string_view input, ParseMode mode) { return Parser(input).Run(mode); }

}  // namespace tolvex::json
