#pragma once
// The live status line of call-all: on a terminal's standard error, one line
// below the progress lines with the calls done out of all, the successes,
// the failures, the calls in flight and the time since the fan-out began.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/fanout.h"
#include "platform/term/status_line.h"

namespace tolvex::cmd {

// What the status line shows.
struct FanOutCounts {
  std::size_t total = 0;
  std::size_t done = 0;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::size_t in_flight = 0;
  std::chrono::nanoseconds elapsed{0};
};

// The fields of the line: "已完成 23/70 · 成功 21 · 失败 2 · 进行中 16 · 1.2s",
// the successes in green and the failures in red once there are any.
std::vector<term::StatusField> StatusFields(const FanOutCounts& c);

// A FanOutProgress that keeps the status line up to date. It is drawn as the
// fan-out begins and by the clock at most every line.interval. On a screen
// shared with standard output, each progress line is written between an
// erasure and a new drawing, except that a call already waiting to write its
// own line takes over the drawing (so a burst of lines costs one). With
// standard output elsewhere, a finished call redraws when the clock allows,
// and the last call at once. The hooks, Tick() and Stop() are thread-safe;
// Stop() and the destructor run on one thread at a time.
class CallAllProgress final : public FanOutProgress {
 public:
  struct Options {
    std::size_t total = 0;
    term::StatusLine::Options line;
    // Writes one progress line to standard output (term::OutNow when empty).
    std::function<void(std::string_view)> out;
    // Standard output shows on the same screen: the status line is erased
    // before each progress line and drawn again after it.
    bool share_screen = true;
    // A thread of its own calls Tick() every line.interval, so that the time
    // shown runs on while no call ends. Off for tests that tick by hand.
    bool ticker = true;
  };

  // Draws the line at once; the elapsed time counts from here.
  explicit CallAllProgress(Options options);
  // Stop().
  ~CallAllProgress() override;
  CallAllProgress(const CallAllProgress&) = delete;
  CallAllProgress& operator=(const CallAllProgress&) = delete;

  void CallStarted() override;
  void CallFinished(const Result& r, std::string_view line) override;

  // Redraws when the last drawing is at least line.interval old.
  void Tick();
  // Removes the line and ends the ticker; from then on only progress lines
  // are written. Idempotent; returns once the line is gone.
  void Stop();

 private:
  FanOutCounts CountsLocked() const;
  void Count(const Result& r);  // callers hold mu_
  void RunTicker();

  const std::function<void(std::string_view)> out_;
  const bool share_screen_;
  const term::StatusLine::Clock now_;
  const std::chrono::milliseconds interval_;
  const std::chrono::steady_clock::time_point start_;
  // Bumped without the lock, so that taking a slot never waits for the screen.
  std::atomic<std::size_t> started_{0};
  // Calls waiting for mu_ to write their progress line (share_screen only).
  std::atomic<int> waiting_{0};

  mutable std::mutex mu_;  // guards everything below, and orders all writes
  term::StatusLine line_;
  FanOutCounts counts_;  // done, succeeded and failed; the rest is derived
  bool stopped_ = false;
  std::condition_variable stop_cv_;
  std::thread ticker_;
};

// The listener for a run of `total` targets when a status line is wanted
// (term::StatusLineWanted); nullptr otherwise, and the fan-out then writes
// its progress lines itself. With lines_to_stderr the progress lines go to
// standard error, beside the status line, instead of standard output.
std::unique_ptr<CallAllProgress> NewCallAllProgress(std::size_t total,
                                                    bool lines_to_stderr = false);

}  // namespace tolvex::cmd
