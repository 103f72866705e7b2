#include "cmd/call_all_progress.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/term/output.h"
#include "platform/text/format.h"

namespace tolvex::cmd {

std::vector<term::StatusField> StatusFields(const FanOutCounts& c) {
  const double seconds = std::chrono::duration<double>(c.elapsed).count();
  auto color_if = [](std::size_t n, term::Color color) {
    return n > 0 ? std::optional<term::Color>(color) : std::nullopt;
  };
  return {
      {text::Sprintf("已完成 %d/%d", c.done, c.total), std::nullopt},
      {text::Sprintf("成功 %d", c.succeeded), color_if(c.succeeded, term::Color::kGreen)},
      {text::Sprintf("失败 %d", c.failed), color_if(c.failed, term::Color::kRed)},
      {text::Sprintf("进行中 %d", c.in_flight), std::nullopt},
      {text::Sprintf("%.1fs", seconds), std::nullopt},
  };
}

CallAllProgress::CallAllProgress(Options options)
    : out_(options.out ? std::move(options.out)
                       : std::function<void(std::string_view)>(term::OutNow)),
      share_screen_(options.share_screen),
      now_(options.line.now),
      interval_(options.line.interval),
      start_(now_()),
      line_(std::move(options.line)) {
  counts_.total = options.total;
  {
    std::lock_guard<std::mutex> lock(mu_);
    line_.Draw(StatusFields(CountsLocked()));
  }
  if (!options.ticker) return;
  try {
    ticker_ = std::thread(&CallAllProgress::RunTicker, this);
  } catch (const std::system_error&) {
    // No thread to spare: the line is then redrawn only as calls end.
  }
}

CallAllProgress::~CallAllProgress() { Stop(); }

FanOutCounts CallAllProgress::CountsLocked() const {
  FanOutCounts c = counts_;
  // A call is counted as started before it can be counted as done.
  c.in_flight = started_.load() - c.done;
  c.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - start_);
  return c;
}

void CallAllProgress::Count(const Result& r) {
  ++counts_.done;
  ++(r.Success ? counts_.succeeded : counts_.failed);
}

void CallAllProgress::CallStarted() { started_.fetch_add(1); }

void CallAllProgress::CallFinished(const Result& r, std::string_view line) {
  if (!share_screen_) {
    // The line goes elsewhere: the status follows the counts at the clock's
    // pace, and shows the last call at once. A drawing per call made 10,000
    // instant calls at -w 256 2.3 times slower than with standard error on
    // /dev/null; paced, the two are within noise (bench/status_line_bench.sh).
    {
      std::lock_guard<std::mutex> lock(mu_);
      Count(r);
      if (!stopped_ && counts_.done == counts_.total) {
        line_.Draw(StatusFields(CountsLocked()));
      } else if (!stopped_) {
        line_.DrawIfDue(StatusFields(CountsLocked()));
      }
    }
    out_(line);
    return;
  }
  waiting_.fetch_add(1);
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.fetch_sub(1);
  Count(r);
  if (stopped_) {
    out_(line);
    return;
  }
  line_.Erase();
  out_(line);
  // A call that waits to write its own line would erase this drawing at
  // once; the last of a burst draws instead (a drawing after every line cost
  // 1.55 times the run without the status line, this is within noise).
  if (waiting_.load() == 0) line_.Draw(StatusFields(CountsLocked()));
}

void CallAllProgress::Tick() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stopped_) line_.DrawIfDue(StatusFields(CountsLocked()));
}

void CallAllProgress::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      line_.Erase();
    }
  }
  stop_cv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void CallAllProgress::RunTicker() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (stop_cv_.wait_for(lock, interval_, [this] { return stopped_; })) return;
    line_.DrawIfDue(StatusFields(CountsLocked()));
  }
}

std::unique_ptr<CallAllProgress> NewCallAllProgress(std::size_t total, bool lines_to_stderr) {
  if (!term::StatusLineWanted()) return nullptr;
  std::function<void(std::string_view)> out;
  if (lines_to_stderr) out = [](std::string_view line) { term::Err(line); };
  return std::make_unique<CallAllProgress>(
      CallAllProgress::Options{.total = total,
                               .line = term::StatusLine::ForStandardError(),
                               .out = std::move(out),
                               .share_screen = lines_to_stderr || ::isatty(1) == 1,
                               .ticker = true});
}

}  // namespace tolvex::cmd
