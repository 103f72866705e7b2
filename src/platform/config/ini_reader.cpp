#include "platform/config/ini_reader.h"

#include <string>

#include "platform/config/lines.h"

namespace tolvex::config {
namespace {

Error LineError(std::size_t line, const std::string& what) {
  return Error::Decode("ini: line " + std::to_string(line) + ": " + what);
}

// The rest of a line after a value is only blanks or a comment.
bool OnlyComment(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == ';' || rest.front() == '#';
}

// Unquotes the value after its separator; false when malformed.
bool ReadValue(std::string_view raw, std::string* out) {
  raw = TrimBlanks(raw);
  out->clear();
  if (!raw.empty() && raw.front() == '\'') {
    std::size_t close = raw.find('\'', 1);
    if (close == std::string_view::npos) return false;
    *out = std::string(raw.substr(1, close - 1));
    return OnlyComment(raw.substr(close + 1));
  }
  if (!raw.empty() && raw.front() == '"') {
    for (std::size_t i = 1; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '"') return OnlyComment(raw.substr(i + 1));
      if (c != '\\' || i + 1 == raw.size()) {
        *out += c;
        continue;
      }
      char e = raw[++i];
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 't':
          *out += '\t';
          break;
        case 'r':
          *out += '\r';
          break;
        case '"':
        case '\\':
          *out += e;
          break;
        default:
          *out += '\\';
          *out += e;
          break;
      }
    }
    return false;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if ((raw[i] == ';' || raw[i] == '#') && i > 0 && IsBlank(raw[i - 1])) {
      raw = raw.substr(0, i);
      break;
    }
  }
  *out = std::string(TrimBlanks(raw));
  return true;
}

}  // namespace

ErrorOr<Map> ParseIni(std::string_view text) {
  Map top;
  std::string section;  // lower-cased; empty before the first header
  bool in_section = false;
  std::vector<std::string_view> lines = SplitLines(StripBom(text));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = TrimBlanks(lines[n]);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) return LineError(n + 1, "section header without ']'");
      if (!OnlyComment(line.substr(close + 1))) {
        return LineError(n + 1, "text after section header");
      }
      std::string_view name = TrimBlanks(line.substr(1, close - 1));
      if (name.empty()) return LineError(n + 1, "empty section name");
      const Value* existing = top.Find(name);
      if (existing != nullptr && existing->kind != Value::Kind::kMap) {
        return LineError(n + 1, "section " + std::string(name) + " has the name of a key");
      }
      if (existing == nullptr) top.Set(name, Value::Of(Map()));
      section = std::string(name);
      in_section = true;
      continue;
    }
    std::size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) return LineError(n + 1, "expected key = value");
    std::string_view key = TrimBlanks(line.substr(0, sep));
    if (key.empty()) return LineError(n + 1, "empty key");
    std::string value;
    if (!ReadValue(line.substr(sep + 1), &value)) return LineError(n + 1, "malformed quoted value");
    if (!in_section) {
      top.Set(key, Value::String(std::move(value)));
    } else {
      top.FindMutable(section)->map.Set(key, Value::String(std::move(value)));
    }
  }
  return top;
}

}  // namespace tolvex::config
