/*
 * Turns bytes into JSON string literals and base64 text, reads base64 back, and counts words. The
 * appenders and the encoder build output from left to right, and both JSON writers share one
 * escaper, differing only in whether bytes of 0x80 and above are checked as UTF-8 first. The
 * functions keep no state between calls. The JSON writers add to what the caller's string holds,
 * while the decoder replaces it.
 */
#include "text_util.h"

#include <cstdint>

namespace fake {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the escape for byte `c` when it needs one; returns whether it did.
bool AppendEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '"':
      *out += "\\\"";
      return true;
    case '\\':
      *out += "\\\\";
      return true;
    case '\n':
      *out += "\\n";
      return true;
    case '\r':
      *out += "\\r";
      return true;
    case '\t':
      *out += "\\t";
      return true;
    case '\b':
      *out += "\\b";
      return true;
    case '\f':
      *out += "\\f";
      return true;
    default:
      break;
  }
  if (c >= 0x20) return false;
  *out += "\\u00";
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
  return true;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t Utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t min;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // thus builds 0x2, 0x82, then 0x20AC.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects what the lead byte alone cannot show: overlong forms such as E0 80 80, surrogates, and
  // values past the Unicode limit.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void AppendJsonRaw(std::string* out, std::string_view s) {
  *out += '"';
  for (char ch : s) {
    if (!AppendEscape(out, static_cast<unsigned char>(ch))) *out += ch;
  }
  *out += '"';
}

void AppendJsonValid(std::string* out, std::string_view s) {
  *out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t n = Utf8Length(s, i);
    if (n == 0) {
      *out += "\\ufffd";
      // Skips one byte only, so a valid sequence right after a bad byte is still found; a cut-off
      // E2 82 yields two replacements.
      ++i;
    } else if (n > 1 || !AppendEscape(out, static_cast<unsigned char>(s[i]))) {
      out->append(s.substr(i, n));
      i += n;
    } else {
      ++i;
    }
  }
  *out += '"';
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing low bytes count as zero: "M" (0x4D) gives digits 19 and 16, hence "TQ==".
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// On false, out may already hold the bytes decoded before the failure.
bool Base64Decode(std::string_view text, std::string* out) {
  out->clear();
  uint32_t acc = 0;
  int bits = 0;
  size_t pads = 0, digits = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    if (pads > 0) return false;  // data after padding
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else {
      return false;
    }
    ++digits;
    // Old bits may shift out of the top harmlessly, since at most 12 are pending here.
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // A lone final digit carries 6 bits, too few for a byte. Padding may be absent, so "TQ" decodes
  // like "TQ==".
  return digits % 4 != 1 && pads <= 2;
}

long long CountWords(std::string_view s) {
  long long words = 0;
  bool in_word = false;
  for (char c : s) {
    bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
    // Counts a word at its first byte, so repeated, leading or trailing space adds nothing.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace fake
