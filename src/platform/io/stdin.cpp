#include "platform/io/stdin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/io/sys_error.h"

namespace tolvex::io {
namespace {

std::string NameOf(int fd) {
  switch (fd) {
    case 0:
      return "/dev/stdin";
    case 1:
      return "/dev/stdout";
    case 2:
      return "/dev/stderr";
    default:
      return "/dev/fd/" + std::to_string(fd);
  }
}

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    // open gives the lowest free number, which is fd; anything else is not ours to keep.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

ErrorOr<bool> IsCharDevice(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return SysError("stat", NameOf(fd), errno);
  return S_ISCHR(st.st_mode) != 0;
}

}  // namespace tolvex::io
