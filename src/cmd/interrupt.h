#pragma once
// Ctrl-C (SIGINT) while call-all fans out: the first one lets the command
// keep what it has, the second one ends the process at once.

#include <functional>
#include <thread>

namespace tolvex::cmd {

// The exit status of a run ended by an interrupt.
inline constexpr int kInterruptedStatus = 130;

// While an instance lives, SIGINT is caught. The handler does only what is
// async-signal-safe: on the first signal it counts it and writes a byte to a
// pipe, and a watcher thread then calls on_first (outside the handler, so
// on_first may lock and allocate); on the second it calls
// _exit(kInterruptedStatus) without flushing anything. The constructing
// thread, and every thread it starts afterwards, block SIGINT, so that the
// watcher takes it and no other system call is interrupted. When SIGINT was
// ignored as the process started (a background job of a shell), it stays
// ignored and nothing is watched. The destructor stops the watcher and puts
// back the previous disposition and mask. One instance at a time per
// process; construct and destroy it on one thread.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> on_first);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once SIGINT has arrived while this instance watched.
  bool interrupted() const;

 private:
  void Watch();

  std::function<void()> on_first_;
  bool active_ = false;
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace tolvex::cmd
