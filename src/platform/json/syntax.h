#pragma once
// Pieces of the JSON grammar shared by the tree reader and the record reader,
// so that both name the same byte the same way in their errors.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::json {

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsJsonDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the letter after a backslash stands for: the character of a one-letter
// escape ('n' gives '\n'), kUnicodeEscape for 'u', kBadEscape for any other.
inline constexpr int kBadEscape = -1;
inline constexpr int kUnicodeEscape = -2;
inline int EscapedChar(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u':
      return kUnicodeEscape;
    default:
      return kBadEscape;
  }
}

inline bool IsHighSurrogate(char32_t cp) { return cp >= 0xD800 && cp < 0xDC00; }
inline bool IsLowSurrogate(char32_t cp) { return cp >= 0xDC00 && cp < 0xE000; }
// The code point that a high and a low surrogate stand for together.
inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The low surrogate that the six bytes at s escape as "\uXXXX", or 0 when they are no such
// escape: what may pair with a high surrogate just read.
inline char32_t EscapedLowSurrogate(const char* s) {
  if (s[0] != '\\' || s[1] != 'u') return 0;
  char32_t low = 0;
  for (int i = 2; i < 6; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0) return 0;
    low = (low << 4) | static_cast<char32_t>(d);
  }
  return IsLowSurrogate(low) ? low : 0;
}

// The character at in[pos] as a quoted rune: 'x', '\'', '\n', '\x01', 'é', '\xff'.
std::string QuoteChar(std::string_view in, std::size_t pos);

// An integer literal (no fraction, no exponent) within the int64 range.
bool Int64FromLiteral(std::string_view literal, int64_t* out);
// A number literal that a double can hold; one too small to hold gives zero of
// its sign, one too large fails.
bool DoubleFromLiteral(std::string_view literal, double* out);

}  // namespace tolvex::json
