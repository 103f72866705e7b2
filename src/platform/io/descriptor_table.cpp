#include "platform/io/descriptor_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tolvex::io {

void GrowDescriptorTable(int count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t highest = static_cast<rlim_t>(std::max(count, 1)) - 1;
  if (limit.rlim_cur != RLIM_INFINITY) highest = std::min(highest, limit.rlim_cur - 1);
  // A duplicate at the highest number wanted makes the kernel size the table
  // for it; the table keeps that size once the duplicate is closed.
  const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (probe >= 0) ::close(probe);
}

namespace {

// Numbers asked one by one at most when the open descriptors cannot be listed.
constexpr rlim_t kMostScanned = 1 << 16;

}  // namespace

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t ceiling = limit.rlim_max;
  if (ceiling == RLIM_INFINITY) {
    // The kernel takes no more than fs.nr_open descriptors per process, whatever the hard limit.
    ceiling = 1 << 20;
    if (std::FILE* f = std::fopen("/proc/sys/fs/nr_open", "re")) {
      unsigned long long n = 0;
      if (std::fscanf(f, "%llu", &n) == 1 && n > 0) ceiling = static_cast<rlim_t>(n);
      std::fclose(f);
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= ceiling) return limit.rlim_cur;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = ceiling;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return before;
  return ceiling;
}

std::uint64_t FreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return UINT64_MAX;
  }
  std::uint64_t open = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++open;
    }
    ::closedir(d);
    if (open > 0) --open;  // the listing's own descriptor
  } else {
    // No listing (no /proc, or no descriptor left for it): each number below the limit is asked.
    const rlim_t most = std::min<rlim_t>(limit.rlim_cur, kMostScanned);
    for (rlim_t fd = 0; fd < most; ++fd) {
      if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    }
  }
  return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

void MakeRoomForConnections(std::size_t connections) {
  constexpr std::size_t kPerConnection = 2;
  constexpr std::size_t kSpare = 64;
  constexpr std::size_t kMost = std::size_t{1} << 20;
  const std::size_t wanted = connections >= (kMost - kSpare) / kPerConnection
                                 ? kMost
                                 : connections * kPerConnection + kSpare;
  GrowDescriptorTable(static_cast<int>(wanted));
}

}  // namespace tolvex::io
