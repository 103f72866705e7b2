#pragma once
// UTF-8 decoding and the Unicode operations the program needs: simple
// lower-case mapping, simple case folding, white space. Invalid UTF-8 is
// never an error here: each bad byte decodes as U+FFFD of length one.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded code point starting at a byte offset.
struct Decoded {
  char32_t cp = kReplacementChar;
  std::size_t len = 1;  // bytes consumed, at least 1 while input remains
  bool valid = false;   // false for a byte that starts no valid sequence
};

// Decodes the code point at s[pos] (pos < s.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid and consume one byte.
Decoded DecodeUtf8(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of cp; a surrogate or out-of-range value appends U+FFFD.
void AppendUtf8(std::string* out, char32_t cp);

// Number of code points, each invalid byte counting as one.
std::size_t CountCodePoints(std::string_view s);

// Each code point mapped by its simple lower-case mapping; invalid bytes kept.
std::string ToLower(std::string_view s);

// Whole-string equality under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Unicode white space (the White_Space property, which includes the ASCII
// space, \t \n \v \f \r, U+0085, U+00A0, U+3000 and the like).
bool IsSpace(char32_t cp);

// s without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace tolvex::text
