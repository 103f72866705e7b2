#include "cmd/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include "platform/io/file.h"
#include "platform/term/status_line.h"

namespace tolvex::cmd {
namespace {

constexpr char kWake = 'i';  // written by the handler
constexpr char kStop = 'q';  // written by the destructor
constexpr int kPollMillis = 100;
constexpr std::size_t kSignalCount = std::size(kStopSignals);

// What the handler may touch: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_wake_fd{-1};
std::atomic<int> g_first{0};  // the first stop signal caught; 0 before

extern "C" void OnStopSignal(int sig) {
  int none = 0;
  if (!g_first.compare_exchange_strong(none, sig)) {
    if (sig != SIGHUP) {
      io::DiscardUnfinishedWrite();   // a save under way leaves no temporary file
      term::EraseStatusLineAtExit();  // and no status line stays on the screen
      _exit(StoppedStatus(sig));
    }
    return;
  }
  const int saved = errno;
  const int fd = g_wake_fd.load();
  const char c = kWake;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = write(fd, &c, 1);
  }
  errno = saved;
}

// The previous disposition of each stop signal that is caught, by its index
// in kStopSignals; written by the constructor, read by the destructor.
struct sigaction g_previous_action[kSignalCount];
bool g_caught[kSignalCount];
sigset_t g_caught_set;
sigset_t g_previous_mask;

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_first) : on_first_(std::move(on_first)) {
  sigemptyset(&g_caught_set);
  bool any = false;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    g_caught[i] =
        sigaction(kStopSignals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN;
    any = any || g_caught[i];
  }
  if (!any || pipe2(pipe_, O_CLOEXEC) != 0) return;
  g_first = 0;
  g_wake_fd = pipe_[1];

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (!g_caught[i]) continue;
    sigaction(kStopSignals[i], &action, &g_previous_action[i]);
    sigaddset(&g_caught_set, kStopSignals[i]);
  }
  // Threads started from here on inherit the blocked signals, so they reach
  // the watcher, which unblocks them, and interrupt no system call elsewhere.
  pthread_sigmask(SIG_BLOCK, &g_caught_set, &g_previous_mask);
  try {
    watcher_ = std::thread(&InterruptWatch::Watch, this);
  } catch (const std::system_error&) {
    // No watcher: let any thread take the signals; the handler still records
    // the first (so the run ends with its status) and a second still ends it.
    pthread_sigmask(SIG_SETMASK, &g_previous_mask, nullptr);
  }
  active_ = true;
}

InterruptWatch::~InterruptWatch() {
  if (!active_) return;
  pthread_sigmask(SIG_SETMASK, &g_previous_mask, nullptr);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (g_caught[i]) sigaction(kStopSignals[i], &g_previous_action[i], nullptr);
  }
  g_wake_fd = -1;
  if (watcher_.joinable()) {
    const char c = kStop;
    [[maybe_unused]] ssize_t n = write(pipe_[1], &c, 1);
    watcher_.join();
  }
  close(pipe_[0]);
  close(pipe_[1]);
}

bool InterruptWatch::interrupted() const { return active_ && g_first.load() > 0; }

int InterruptWatch::status() const { return StoppedStatus(g_first.load()); }

void InterruptWatch::Watch() {
  pthread_sigmask(SIG_UNBLOCK, &g_caught_set, nullptr);
  for (;;) {
    // The wait is bounded because a runtime that defers handlers to its next
    // interception (the thread sanitizer) would run ours only once poll returns.
    pollfd p{pipe_[0], POLLIN, 0};
    const int ready = poll(&p, 1, kPollMillis);
    char c = 0;
    if (ready > 0 && read(pipe_[0], &c, 1) == 1 && c == kStop) return;
    if (g_first.load() > 0 && on_first_) {
      on_first_();
      on_first_ = nullptr;
    }
  }
}

}  // namespace tolvex::cmd
