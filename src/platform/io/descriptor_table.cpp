#include "platform/io/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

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
