#include "platform/config/path.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvex::config {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v == nullptr ? std::string() : std::string(v);
}

std::string WorkingDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

}  // namespace

std::string ExpandEnv(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$' || i + 1 == s.size()) {
      out += s[i++];
      continue;
    }
    if (s[i + 1] == '{') {
      std::size_t close = s.find('}', i + 2);
      if (close == std::string_view::npos || close == i + 2) {
        out += s[i++];
        continue;
      }
      out += Getenv(std::string(s.substr(i + 2, close - i - 2)));
      i = close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < s.size() && IsNameChar(s[end])) ++end;
    if (end == i + 1) {
      out += s[i++];
      continue;
    }
    out += Getenv(std::string(s.substr(i + 1, end - i - 1)));
    i = end;
  }
  return out;
}

std::string CleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t leading_dotdots = 0;  // ".." elements kept at the start of a relative path
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view elem = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem != "..") {
      parts.push_back(elem);
    } else if (parts.size() > leading_dotdots) {
      parts.pop_back();
    } else if (!rooted) {
      parts.push_back(elem);
      ++leading_dotdots;
    }
  }
  if (parts.empty()) return rooted ? "/" : ".";
  std::string out;
  for (std::string_view part : parts) {
    if (rooted || !out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string AbsPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  std::string cwd = WorkingDirectory();
  if (cwd.empty()) return CleanPath(path);
  return JoinPath(cwd, path);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

}  // namespace tolvex::config
