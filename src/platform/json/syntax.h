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

// The character at in[pos] as a quoted rune: 'x', '\'', '\n', '\x01', 'é', '\xff'.
std::string QuoteChar(std::string_view in, std::size_t pos);

// An integer literal (no fraction, no exponent) within the int64 range.
bool Int64FromLiteral(std::string_view literal, int64_t* out);
// A number literal that a double can hold; one too small to hold gives zero of
// its sign, one too large fails.
bool DoubleFromLiteral(std::string_view literal, double* out);

}  // namespace tolvex::json
