/*
 * Turns text into a quoted form for messages, decoding it one code point at a time. Quote copies
 * printable code points and escapes the others, and BackquoteOrQuote falls back to it at the first
 * code point that back quotes cannot hold.
 */
#include "platform/text/quote.h"

#include <unicode/uchar.h>

#include "platform/text/unicode.h"

namespace tolvex::text {
namespace {

bool IsPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

void AppendHex(std::string* out, char32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = DecodeUtf8(s, i);
    // Testing valid rather than cp matters: a real U+FFFD in the text decodes to the same cp but
    // is printable and copied as it is.
    if (!d.valid) {
      out += "\\x";
      AppendHex(&out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t cp = d.cp;
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (IsPrint(cp)) {
      out.append(s.substr(i, d.len));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            AppendHex(&out, cp, 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            AppendHex(&out, cp, 4);
          } else {
            out += "\\U";
            AppendHex(&out, cp, 8);
          }
      }
    }
    i += d.len;
  }
  out.push_back('"');
  return out;
}

std::string BackquoteOrQuote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = DecodeUtf8(s, i);
    // The whole text is checked before anything is written, because raw back quotes have no
    // escapes to fall back on midway.
    if (!d.valid || d.cp == '`' || d.cp == 0xFEFF || (d.cp < 0x20 && d.cp != '\t') || d.cp == 0x7F) {
      return Quote(s);
    }
    i += d.len;
  }
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('`');
  out.append(s);
  out.push_back('`');
  return out;
}

}  // namespace tolvex::text
