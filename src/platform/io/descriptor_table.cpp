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

}  // namespace tolvex::io
