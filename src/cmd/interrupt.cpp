#include "cmd/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tolvex::cmd {
namespace {

constexpr char kWake = 'i';  // written by the handler
constexpr char kStop = 'q';  // written by the destructor
constexpr int kPollMillis = 100;

// What the handler may touch: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_wake_fd{-1};
std::atomic<int> g_signals{0};

extern "C" void OnInterrupt(int) {
  if (g_signals.fetch_add(1) > 0) _exit(kInterruptedStatus);
  const int saved = errno;
  const int fd = g_wake_fd.load();
  const char c = kWake;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = write(fd, &c, 1);
  }
  errno = saved;
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

struct sigaction g_previous_action;
sigset_t g_previous_mask;

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_first) : on_first_(std::move(on_first)) {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  if (pipe2(pipe_, O_CLOEXEC) != 0) return;
  g_signals = 0;
  g_wake_fd = pipe_[1];

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous_action);
  // Threads started from here on inherit the blocked signal, so it reaches
  // the watcher, which unblocks it, and interrupts no system call elsewhere.
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, &g_previous_mask);
  try {
    watcher_ = std::thread(&InterruptWatch::Watch, this);
  } catch (const std::system_error&) {
    // No watcher: let any thread take the signal; the handler still records
    // it (so the run ends with kInterruptedStatus) and a second one still ends it.
    pthread_sigmask(SIG_SETMASK, &g_previous_mask, nullptr);
  }
  active_ = true;
}

InterruptWatch::~InterruptWatch() {
  if (!active_) return;
  pthread_sigmask(SIG_SETMASK, &g_previous_mask, nullptr);
  sigaction(SIGINT, &g_previous_action, nullptr);
  g_wake_fd = -1;
  if (watcher_.joinable()) {
    const char c = kStop;
    [[maybe_unused]] ssize_t n = write(pipe_[1], &c, 1);
    watcher_.join();
  }
  close(pipe_[0]);
  close(pipe_[1]);
}

bool InterruptWatch::interrupted() const { return active_ && g_signals.load() > 0; }

void InterruptWatch::Watch() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  for (;;) {
    // The wait is bounded because a runtime that defers handlers to its next
    // interception (the thread sanitizer) would run ours only once poll returns.
    pollfd p{pipe_[0], POLLIN, 0};
    const int ready = poll(&p, 1, kPollMillis);
    char c = 0;
    if (ready > 0 && read(pipe_[0], &c, 1) == 1 && c == kStop) return;
    if (g_signals.load() > 0 && on_first_) {
      on_first_();
      on_first_ = nullptr;
    }
  }
}

}  // namespace tolvex::cmd
