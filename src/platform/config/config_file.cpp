#include "platform/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/config/format.h"
#include "platform/config/path.h"

namespace tolvex::config {
namespace {

bool IsFileCandidate(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Error SysError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::string FindConfigFile(const std::vector<std::string>& dirs, std::string_view name) {
  if (name.empty()) return "";
  std::string base(name);
  for (const std::string& dir : dirs) {
    for (std::string_view ext : kConfigTypes) {
      std::string candidate = JoinPath(dir, base + "." + std::string(ext));
      if (IsFileCandidate(candidate)) return candidate;
    }
    std::string bare = JoinPath(dir, base);
    if (IsFileCandidate(bare)) return bare;
  }
  return "";
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}

}  // namespace tolvex::config
