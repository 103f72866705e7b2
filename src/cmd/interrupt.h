#pragma once
// Stop signals while call-all fans out: the first one (Ctrl-C, a termination
// request, or the terminal going away) lets the command keep what it has; a
// second Ctrl-C or termination request ends the process at once.

#include <signal.h>

#include <functional>
#include <thread>

namespace tolvex::cmd {

// The signals that stop a run: SIGINT, SIGTERM and SIGHUP.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The exit status of a run ended by signal `sig`.
constexpr int StoppedStatus(int sig) { return 128 + sig; }

// While an instance lives, the stop signals are caught. The handler does only
// what is async-signal-safe: on the first signal it records it and writes a
// byte to a pipe, and a watcher thread then calls on_first (outside the
// handler, so on_first may lock and allocate). A later SIGINT or SIGTERM
// calls _exit(StoppedStatus(that signal)) without flushing anything; a later
// SIGHUP changes nothing, since a closing terminal sends it more than once
// (the kernel and the shell each do) and the run must still save. The
// constructing thread, and every thread it starts afterwards, block the
// signals, so that the watcher takes them and no other system call is
// interrupted. A signal ignored as the process started (SIGINT in a
// background job of a shell, SIGHUP under nohup) stays ignored. The
// destructor stops the watcher and puts back the previous dispositions and
// mask. One instance at a time per process; construct and destroy it on one
// thread.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> on_first);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once a stop signal has arrived while this instance watched.
  bool interrupted() const;
  // StoppedStatus of the first stop signal; meaningful once interrupted().
  int status() const;

 private:
  void Watch();

  std::function<void()> on_first_;
  bool active_ = false;
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace tolvex::cmd
