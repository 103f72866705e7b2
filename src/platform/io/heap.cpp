#include "platform/io/heap.h"

#include <malloc.h>  // before the __GLIBC__ test below: a C library header defines it

namespace tolvex::io {

void KeepLargeBlocksInHeap() {
#ifdef __GLIBC__
  constexpr int kLargest = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargest);
  mallopt(M_TRIM_THRESHOLD, 4 * kLargest);
#endif
}

void ApplyHeapUse(HeapUse use) {
  if (use == HeapUse::kLargeBlocks) KeepLargeBlocksInHeap();
}

}  // namespace tolvex::io
