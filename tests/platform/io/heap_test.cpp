#include "platform/io/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/io/heap_probe.h"

namespace {

#ifdef __GLIBC__
using tolvex::testing::MappedAlone;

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
