#include "platform/io/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace {

#ifdef __GLIBC__
// Whether a fresh block of `bytes` is mapped on its own rather than served from the heap.
bool MappedAlone(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblks;
  char* volatile p = static_cast<char*>(std::malloc(bytes));  // volatile: kept, not elided
  p[0] = 1;
  const bool mapped = mallinfo2().hblks > before;
  std::free(p);
  return mapped;
}

// A block of 31 MiB, which the C library maps apart at its default threshold of 128 KiB, comes
// from the heap afterwards. The threshold is set first: left alone, it rises by itself as mapped
// blocks are freed.
TEST(HeapTest, LargeBlocksComeFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  EXPECT_EXIT(
      {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        if (!MappedAlone(31 << 20)) std::_Exit(2);
        tolvex::io::KeepLargeBlocksInHeap();
        std::_Exit(MappedAlone(31 << 20) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
