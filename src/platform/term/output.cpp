#include "platform/term/output.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tolvex::term {
namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;

// One output descriptor; a failed write marks it broken for good. Written without the lock by
// OutNow's lone lines, hence atomic.
struct Sink {
  int fd;
  std::atomic<bool> broken{false};
  std::atomic<int> error{0};  // errno of the failed write
};

struct State {
  std::mutex mu;
  std::string buffer;  // pending standard output
  Sink out{1};
  Sink err{2};
  bool capturing = false;
  std::string captured_out;
  std::string captured_err;
};

State& GetState() {
  static State* state = new State();  // never destroyed: usable until the very end
  return *state;
}

// The cause of a failed write to fd as OutLostError() gives it: 0 when the reader has gone (a
// closed pipe, or a terminal that hung up: its descriptor then answers EIO to every request, where
// anything else not a terminal answers ENOTTY).
int LostCause(int fd, int err) {
  if (err == EPIPE) return 0;
  if (err == EIO && (::isatty(fd) == 1 || errno == EIO)) return 0;
  return err;
}

void WriteAll(Sink* sink, std::string_view s) {
  while (!s.empty() && !sink->broken.load(std::memory_order_relaxed)) {
    const ssize_t n = ::write(sink->fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only the first failure is kept: it names the cause, later ones follow from it.
      int expected = 0;
      sink->error.compare_exchange_strong(expected, n < 0 ? LostCause(sink->fd, errno) : EIO);
      sink->broken.store(true, std::memory_order_relaxed);
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Callers hold st.mu.
void FlushLocked(State& st) {
  if (st.buffer.empty()) return;
  if (st.capturing) {
    st.captured_out += st.buffer;
  } else {
    WriteAll(&st.out, st.buffer);
  }
  st.buffer.clear();
}

State& Locked(std::unique_lock<std::mutex>* lock) {
  InitOutput();
  State& st = GetState();
  *lock = std::unique_lock<std::mutex>(st.mu);
  return st;
}

}  // namespace

void InitOutput() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

void Out(std::string_view s) {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  if (st.out.broken && !st.capturing) return;
  st.buffer += s;
  if (st.buffer.size() > kFlushThreshold) FlushLocked(st);
}

void Flush() {
  std::unique_lock<std::mutex> lock;
  FlushLocked(Locked(&lock));
}

void OutNow(std::string_view s) {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  if (st.out.broken && !st.capturing) return;
  if (st.buffer.empty() && !st.capturing && s.size() <= PIPE_BUF) {
    // Nothing waits ahead of it: the line goes out in a write of its own, outside the lock. A
    // pipe takes up to PIPE_BUF bytes whole and a terminal or file one write at a time, so lines
    // from several threads still never mix, and none waits for another's system call (with the
    // lock held across the write, 15 threads writing progress lines spent most of their waits
    // here).
    lock.unlock();
    WriteAll(&st.out, s);
    return;
  }
  st.buffer += s;
  FlushLocked(st);
}

int OutLostError() { return GetState().out.error.load(); }

void Err(std::string_view s) {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  FlushLocked(st);
  if (st.capturing) {
    st.captured_err += s;
  } else {
    WriteAll(&st.err, s);
  }
}

ScopedOutputCapture::ScopedOutputCapture() {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  FlushLocked(st);
  st.capturing = true;
  st.captured_out.clear();
  st.captured_err.clear();
}

ScopedOutputCapture::~ScopedOutputCapture() {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  FlushLocked(st);
  st.capturing = false;
}

std::string ScopedOutputCapture::out() const {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  FlushLocked(st);
  return st.captured_out;
}

std::string ScopedOutputCapture::err() const {
  std::unique_lock<std::mutex> lock;
  State& st = Locked(&lock);
  return st.captured_err;
}

}  // namespace tolvex::term
