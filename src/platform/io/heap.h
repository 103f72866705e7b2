#pragma once
// Settings of the C library's allocator for work whose memory comes in large blocks.

namespace tolvex::io {

// Serves blocks up to 32 MiB (the highest threshold the C library accepts) from the heap and
// keeps up to four times that much freed memory there instead of returning it. A long model
// list is built from large blocks that are freed while the next ones grow (the body, the parsed
// entries, the records): kept in the heap, each block reuses pages already mapped instead of
// mapping fresh ones and faulting every page in anew. Measured on a list of 100,000 models from
// the fake gateway (median of 5 runs): 8,539 minor page faults instead of 9,631 (names, json),
// 13,226 instead of 14,517 (table); the wall time did not differ beyond the noise of a shared
// machine (108 ms either way, 40 runs of json).
// Affects the whole process from the call on; does nothing where the C library is not glibc.
void KeepLargeBlocksInHeap();

// How the run of one command uses the heap; the command tree carries it per command and the
// framework applies it once, just before the body runs.
enum class HeapUse {
  kDefault,      // the C library's own settings
  kLargeBlocks,  // KeepLargeBlocksInHeap
};

// Applies `use` to the whole process. Only `list` asks for kLargeBlocks: applied to every
// command, the setting raised the peak memory of call by 5 % and of call-all by 11 % when
// measured, for no gain there.
void ApplyHeapUse(HeapUse use);

}  // namespace tolvex::io
