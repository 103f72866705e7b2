/*
 * Turns properties text into a Map in two passes: natural lines are first folded into logical
 * lines, then each logical line is cut into key and value and the two halves are unescaped. The
 * cut is made on the raw text, because after unescaping an escaped '=' or ':' could no longer be
 * told from a separator. Map::Set stores the result, so a repeated key keeps its last value.
 */
#include "platform/config/properties_reader.h"

#include <optional>
#include <string>

#include "platform/config/lines.h"
#include "platform/text/unicode.h"

namespace tolvex::config {
namespace {

struct LogicalLine {
  std::string text;
  std::size_t number = 0;  // of its first natural line, from 1
};

// The parity of the trailing run decides: "a\\" ends in an escaped backslash and is complete,
// while "a\" or "a\\\" continues on the next line.
bool EndsInEscapedTerminator(std::string_view s) {
  std::size_t backslashes = 0;
  while (backslashes < s.size() && s[s.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

std::string_view TrimLeadingBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Joins continued lines and drops comments and blank lines.
std::vector<LogicalLine> LogicalLines(std::string_view text) {
  std::vector<LogicalLine> out;
  std::vector<std::string_view> lines = SplitLines(StripBom(text));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = TrimLeadingBlanks(lines[n]);
    // Tested just on the first natural line of a logical one. A continuation that begins with '#'
    // is therefore text, and a comment that ends in a backslash does not swallow the line after
    // it.
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    LogicalLine logical{std::string(), n + 1};
    while (EndsInEscapedTerminator(line)) {
      logical.text += line.substr(0, line.size() - 1);
      // Advances the outer loop's index too, so a joined line is not read again as a setting of
      // its own. When the last line ends in a backslash, clearing line keeps the append after the
      // loop from adding that piece twice.
      if (++n == lines.size()) {
        line = {};
        break;
      }
      line = TrimLeadingBlanks(lines[n]);
    }
    logical.text += line;
    out.push_back(std::move(logical));
  }
  return out;
}

std::optional<char32_t> Hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    char c = s[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// s with its escapes replaced; false on a malformed \u escape.
bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i == s.size()) break;  // a lone final backslash stands for nothing
    char c = s[i];
    switch (c) {
      case 't':
        *out += '\t';
        continue;
      case 'n':
        *out += '\n';
        continue;
      case 'r':
        *out += '\r';
        continue;
      case 'f':
        *out += '\f';
        continue;
      case 'u':
        break;
      default:
        *out += c;
        continue;
    }
    std::optional<char32_t> unit = Hex4(s, i + 1);
    if (!unit) return false;
    i += 4;
    char32_t cp = *unit;
    // Here i is on the last hex digit of the first unit, so a second escape would begin at i + 1
    // and its digits at i + 3.
    if (IsHighSurrogate(cp) && s.substr(i + 1, 2) == "\\u") {
      std::optional<char32_t> low = Hex4(s, i + 3);
      // Anything but a low surrogate is left unconsumed: the outer loop then reads that escape by
      // itself, and fails there if it is malformed.
      if (low && IsLowSurrogate(*low)) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      }
    }
    text::AppendUtf8(out, cp);
  }
  return true;
}

// The end of the key: the first unescaped '=', ':' or blank.
std::size_t KeyEnd(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Steps over the escaped character, so the key of "a\=b=c" ends at index 4, the second '='.
      ++i;
    } else if (line[i] == '=' || line[i] == ':' || IsBlank(line[i])) {
      return i;
    }
  }
  return line.size();
}

}  // namespace

ErrorOr<Map> ParseProperties(std::string_view text) {
  Map m;
  for (const LogicalLine& line : LogicalLines(text)) {
    std::string_view s = line.text;
    std::size_t key_end = KeyEnd(s);
    std::string_view rest = TrimLeadingBlanks(s.substr(key_end));
    // At most one separator is taken: "k==v" has the value "=v", and a line with a key alone has
    // an empty value.
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) {
      rest = TrimLeadingBlanks(rest.substr(1));
    }
    std::string key, value;
    if (!Unescape(s.substr(0, key_end), &key) || !Unescape(rest, &value)) {
      return Error::Decode("properties: line " + std::to_string(line.number) +
                           ": malformed \\u escape");
    }
    m.Set(key, Value::String(std::move(value)));
  }
  return m;
}

}  // namespace tolvex::config
