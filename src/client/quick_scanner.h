#pragma once
// The pieces the quick readers share: a cursor over JSON text that takes only
// the plain forms (exact keys, each once; strings with one-character escapes
// only; integers without fraction or exponent) and says false for anything
// else, so that the full decoder decides.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text/unicode.h"

namespace tolvex::client::quick {

// A cursor over a JSON text. Every Read* returns false when the text is not
// of the plain shape, and the whole read is then unsure.
class Scanner {
 public:
  explicit Scanner(std::string_view in) : in_(in) {}

  void SkipSpace() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool AtEnd() const { return pos_ == in_.size(); }

  // Takes c after any white space.
  bool Take(char c) {
    SkipSpace();
    if (pos_ == in_.size() || in_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // True, and moves past it, when the next token (after white space) is c.
  bool Next(char c) {
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool TakeNull() {
    SkipSpace();
    if (in_.substr(pos_, 4) != "null") return false;
    pos_ += 4;
    return true;
  }

  bool PeekNull() {
    SkipSpace();
    return in_.substr(pos_, 4) == "null";
  }

  // A string with only the escapes that stand for one character, decoded into *out.
  bool ReadString(std::string* out) {
    if (!Take('"')) return false;
    out->clear();
    for (;;) {
      const std::size_t run = pos_;
      while (pos_ < in_.size()) {
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out->append(in_, run, pos_ - run);
      if (pos_ == in_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const text::Decoded d = text::DecodeUtf8(in_, pos_);
        if (!d.valid) return false;
        out->append(in_, pos_, d.len);
        pos_ += d.len;
        continue;
      }
      if (!ReadEscape(out)) return false;
    }
  }

  // An integer without fraction or exponent, short enough never to overflow.
  bool ReadInteger(std::int64_t* out) {
    SkipSpace();
    const bool negative = pos_ < in_.size() && in_[pos_] == '-';
    if (negative) ++pos_;
    const std::size_t digits = pos_;
    constexpr std::size_t kMaxDigits = 18;  // 10^18 - 1 still fits in 64 bits
    std::int64_t n = 0;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
      if (pos_ - digits == kMaxDigits) return false;
      n = n * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    const std::size_t count = pos_ - digits;
    if (count == 0 || (count > 1 && in_[digits] == '0')) return false;
    if (pos_ < in_.size() && (in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E')) {
      return false;
    }
    *out = negative ? -n : n;
    return true;
  }

  // The key of the next member, its colon taken.
  bool ReadKey(std::string* key) { return ReadString(key) && Take(':'); }

 private:
  bool ReadEscape(std::string* out) {
    if (++pos_ == in_.size()) return false;
    const char c = in_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        *out += c;
        return true;
      case 'b':
        *out += '\b';
        return true;
      case 'f':
        *out += '\f';
        return true;
      case 'n':
        *out += '\n';
        return true;
      case 'r':
        *out += '\r';
        return true;
      case 't':
        *out += '\t';
        return true;
      default:
        return false;  // \u and anything unknown: left to the full decoder
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

// Reads an object's members in order; each key goes to on_member, which
// reads the value. Keys must be exact and appear at most once: `names`
// lists them, and a bit per name records which have been seen.
template <typename OnMember>
bool ReadObject(Scanner& s, std::initializer_list<std::string_view> names, OnMember on_member) {
  if (!s.Take('{')) return false;
  if (s.Next('}')) return true;
  std::uint32_t seen = 0;
  std::string key;
  do {
    if (!s.ReadKey(&key)) return false;
    std::size_t index = 0;
    for (std::string_view name : names) {
      if (name == key) break;
      ++index;
    }
    if (index == names.size() || (seen & (1u << index)) != 0) return false;
    seen |= 1u << index;
    if (!on_member(index)) return false;
  } while (s.Next(','));
  return s.Take('}');
}

inline bool ReadStringOrNull(Scanner& s, std::string* out) {
  if (s.TakeNull()) return true;
  return s.ReadString(out);
}

// A null leaves *out as it is, as the full decoder does.
inline bool ReadIntegerOrNull(Scanner& s, std::int64_t* out) {
  return s.TakeNull() || s.ReadInteger(out);
}

}  // namespace tolvex::client::quick
