/*
 * Makes text harmless to a markup reader by replacing or escaping single characters in one pass
 * over the input. Because output is never scanned again, the '&' of an inserted reference is not
 * escaped a second time. The HTML form also repairs invalid UTF-8, whereas the Markdown form
 * copies such bytes through.
 */
#include "platform/text/markup.h"

#include "platform/text/unicode.h"

namespace tolvex::text {

std::string EscapeHtml(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const Decoded d = DecodeUtf8(s, i);
      if (d.valid) {
        out.append(s.substr(i, d.len));
      } else {
        // An invalid byte has length 1, so each bad byte gives its own U+FFFD and decoding resumes
        // at the next one.
        AppendUtf8(&out, kReplacementChar);
      }
      i += d.len;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(c);
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendUtf8(&out, kReplacementChar);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string_view CutAtCharBoundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte dropped, and it exists because s is longer than max_bytes. For "aé"
  // (61 C3 A9) and a limit of 2, s[2] is a continuation byte, so end drops to 1 and "a" remains.
  std::size_t end = max_bytes;
  // Back off over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string EscapeMarkdownCell(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        // CR LF counts as one line break and gives one space.
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        out += ' ';
        break;
      case '\n':
        out += ' ';
        break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '|':
      case '~':
      case '#':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tolvex::text
