#pragma once
// A look at where the C library serves a block from, for the tests of the heap setting.

#include <malloc.h>

#include <cstdlib>

namespace tolvex::testing {

#ifdef __GLIBC__
// Whether a fresh block of `bytes` is mapped on its own rather than served from the heap.
inline bool MappedAlone(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblks;
  char* volatile p = static_cast<char*>(std::malloc(bytes));  // volatile: kept, not elided
  p[0] = 1;
  const bool mapped = mallinfo2().hblks > before;
  std::free(p);
  return mapped;
}
#endif

}  // namespace tolvex::testing
