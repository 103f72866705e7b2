#pragma once
// Room in the process's descriptor table, made before threads need it.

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

}  // namespace tolvex::io
