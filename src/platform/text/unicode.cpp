/*
 * Decodes, encodes and compares UTF-8 text, with ICU supplying the case and white space
 * properties. The functions that walk a text step by the length DecodeUtf8 returns, which is 1 for
 * an invalid byte, so their loops always advance. ASCII bytes mostly take a short path without
 * decoding or an ICU lookup.
 */
#include "platform/text/unicode.h"

#include <unicode/uchar.h>

namespace tolvex::text {

Decoded DecodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and F5 upwards only values above U+10FFFF, so
  // neither is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // pos + need is the index of the last byte of the sequence; a sequence cut off by the end of s
  // is invalid.
  if (pos + need >= s.size()) return {};
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  // min catches overlong forms that the lead byte allows: E0 80 80 decodes to 0, below 0x800. ED
  // A0 80 gives the surrogate U+D800 and is refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, need + 1, true};
}

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Four, six and six bits: U+20AC becomes E2 82 AC.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t CountCodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : DecodeUtf8(s, i).len;
  }
  return n;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++i;
      continue;
    }
    const Decoded d = DecodeUtf8(s, i);
    if (d.valid) {
      // The mapped character may differ in byte length: the Kelvin sign U+212A takes three bytes
      // and its lower case "k" one.
      AppendUtf8(&out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.cp))));
    } else {
      out.push_back(s[i]);
    }
    i += d.len;
  }
  return out;
}

namespace {

// The simple case fold of the code point at s[*pos]; advances *pos.
// Invalid bytes fold to a value outside Unicode so that they only equal
// the same byte.
char32_t NextFolded(std::string_view s, std::size_t* pos) {
  const unsigned char b = static_cast<unsigned char>(s[*pos]);
  if (b < 0x80) {
    ++*pos;
    return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
  }
  const Decoded d = DecodeUtf8(s, *pos);
  *pos += d.len;
  if (!d.valid) return 0x110000 + b;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(d.cp), U_FOLD_CASE_DEFAULT));
}

}  // namespace

// Sizes are not compared first, as equal texts may differ in bytes: "k" equals the Kelvin sign.
// Folding maps one code point to one, so "ß" does not equal "ss".
bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (NextFolded(a, &i) != NextFolded(b, &j)) return false;
  }
  // Both texts must be used up, otherwise a mere prefix would count as equal.
  return i == a.size() && j == b.size();
}

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const Decoded d = DecodeUtf8(s, start);
    if (!d.valid || !IsSpace(d.cp)) break;
    start += d.len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t back = end - 1;
    // At most three steps back, as a sequence has no more than four bytes; stopping at start keeps
    // the search out of the part already trimmed.
    while (back > start && end - back < 4 &&
           (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) {
      --back;
    }
    const Decoded d = DecodeUtf8(s, back);
    // The decoded length must reach end exactly; otherwise stray continuation bytes after a space
    // would be trimmed with it.
    if (!d.valid || back + d.len != end || !IsSpace(d.cp)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

}  // namespace tolvex::text
