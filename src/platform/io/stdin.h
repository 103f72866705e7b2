#pragma once
// Questions about the standard streams.

#include "platform/error.h"

namespace tolvex::io {

// Whether descriptor fd is a character device (a terminal, /dev/null), by
// fstat(2). An Error when fd cannot be examined (closed, invalid).
Result<bool> IsCharDevice(int fd);

}  // namespace tolvex::io
