#pragma once
// Questions about the standard streams.

#include "platform/error.h"

namespace tolvex::io {

// Whether descriptor fd is a character device (a terminal, /dev/null), by
// fstat(2). An Error when fd cannot be examined (closed, invalid).
ErrorOr<bool> IsCharDevice(int fd);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file or socket opened later takes that number and receives what is meant
// for a standard stream (with descriptor 1 closed, libcurl's first socket
// would otherwise get the program's output). Call first in main, before any
// thread starts. Best effort: a descriptor that cannot be opened stays closed.
void ReserveStandardDescriptors();

}  // namespace tolvex::io
