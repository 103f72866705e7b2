#include "platform/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
  return Error::Io(std::string(op) + " " + path + ": " + std::strerror(err));
}

// A limit as people read it: "1 MiB", "64 KiB", "1000 bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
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

ErrorOr<std::string> ReadWholeFile(const std::string& path, std::size_t limit, bool* too_large) {
  *too_large = false;
  // Checked before opening too, so that opening has no effect on a device.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SysError("open", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::Io("read " + path + ": not a regular file");
  // Non-blocking: a FIFO put in place since the check opens at once.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return SysError("open", path, errno);
  const auto fail = [fd](Error e) {
    close(fd);
    return e;
  };
  if (fstat(fd, &st) != 0) return fail(SysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(Error::Io("read " + path + ": not a regular file"));
  const auto over = [&] {
    *too_large = true;
    return fail(Error::TooLarge("read " + path + ": larger than " + SizeText(limit)));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return over();
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(SysError("read", path, errno));
    if (n == 0) break;
    // The file may have grown since fstat.
    if (static_cast<std::size_t>(n) > limit - data.size()) return over();
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}

}  // namespace tolvex::config
