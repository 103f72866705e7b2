#include "platform/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/io/sys_error.h"

namespace tolvex::io {
namespace {

// The folder part of path ("." when there is none) and the base name.
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

// The path that a rename must replace: the target of a symbolic link.
std::string ResolveLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;  // dangling: replace the link
  return buf;
}

// Creates a new, uniquely named file next to target; returns its descriptor
// (or -1 with errno set) and its name.
int CreateTemp(const std::string& target, std::string* name) {
  static std::atomic<unsigned> counter{0};
  std::string dir, base;
  SplitPath(target, &dir, &base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = dir + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1));
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Syncs the folder so that the rename itself survives a crash; best effort.
void SyncFolder(const std::string& target) {
  std::string dir, base;
  SplitPath(target, &dir, &base);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Error WriteFile(const std::string& path, std::string_view data) {
  if (path.empty()) return SysError("open", path, ENOENT);  // as open(2) answers
  const std::string target = ResolveLink(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return SysError("open", path, EISDIR);
  if (exists && ::access(target.c_str(), W_OK) != 0) return SysError("open", path, errno);

  std::string temp;
  const int fd = CreateTemp(target, &temp);
  if (fd < 0) return SysError("open", path, errno);
  const auto fail = [&](std::string_view op, int err) {
    ::unlink(temp.c_str());
    return SysError(op, path, err);
  };
  if (exists && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail("write", err);
  }
  if (::close(fd) != 0) return fail("write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  SyncFolder(target);
  return Error();
}

}  // namespace tolvex::io
