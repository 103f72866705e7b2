#pragma once
// Room in the process's descriptor table, made before threads need it.

#include <cstddef>
#include <cstdint>

namespace tolvex::io {

// Enlarges the descriptor table so that `count` descriptors fit in it. Linux
// grows the table on demand, and while several threads share it each growth
// first waits for an RCU grace period (10 to 40 ms seen on a busy machine),
// during which every other thread that opens a socket waits as well. Called
// while the process has a single thread, the growth costs microseconds and
// later sockets never wait for it. The count is clamped to the soft limit on
// open files; nothing stays open, and a failure is ignored (the table then
// grows on demand as before).
void GrowDescriptorTable(int count);

// Grows the table (as GrowDescriptorTable) for `connections` sockets used at once: two
// descriptors each, one for the connection and one while a broken one is replaced, and 64 to
// spare for the rest of the process; never more than 2^20. Call it before the threads that open
// them start. Measured with 1,000 calls of 200 ms on 100 connections: 2.072 s -> 2.044 s for the
// whole run, its spread 5 ms -> 2 ms, since no first call starts 20 to 40 ms late any more.
void MakeRoomForConnections(std::size_t connections);

// Raises the soft limit on open files to the hard one (to the kernel's fs.nr_open when the hard
// limit is unlimited), so that a run opens as many connections as the system lets it, and
// returns the soft limit in force afterwards (unchanged when raising fails; 0 when it cannot be
// read). Thread-safe.
std::uint64_t RaiseOpenFileLimit();

// How many more descriptors this process can open under its soft limit right now: the limit less
// the descriptors open; UINT64_MAX when there is no limit. Thread-safe, but other threads opening
// or closing descriptors meanwhile make it a snapshot.
std::uint64_t FreeDescriptors();

}  // namespace tolvex::io
