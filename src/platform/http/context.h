#pragma once
// Deadline contexts: what bounds an exchange besides the client's own limit.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tolvex::http {

// A deadline and a cancellation flag shared by every copy of the context.
// Copies are cheap and may be used from any thread.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline and never canceled: Cancel() on it does nothing.
  static Context Background();
  // No deadline, but Cancel() ends the exchanges bound to it.
  static Context WithCancel();
  static Context WithDeadline(Clock::time_point deadline);
  // Deadline d from now; zero or negative gives a deadline that has already passed.
  static Context WithTimeout(std::chrono::nanoseconds d);

  // Background() is the default.
  Context() = default;

  // A context with this one's deadline that is canceled when this one is, and
  // also by its own Cancel(), which leaves this one as it is.
  Context Child() const;
  // A child, as Child(), that also ends d from now (zero or negative: already), or at this one's
  // deadline when that comes first.
  Context ChildWithTimeout(std::chrono::nanoseconds d) const;
  // A child, as Child(), that also ends at `deadline`, or at this one's deadline when that comes
  // first; the clock that reckoned `deadline` is the caller's.
  Context ChildWithDeadline(Clock::time_point deadline) const;

  std::optional<Clock::time_point> deadline() const;

  // Makes every exchange bound to this context or a copy of it end with "context canceled",
  // including those already running. Thread-safe; repeated calls change nothing.
  void Cancel() const;
  bool Canceled() const;
  // False only for the background context, whose exchanges need no watching for Cancel().
  bool Cancelable() const { return state_ != nullptr; }

 private:
  struct State {
    std::optional<Clock::time_point> deadline;
    std::atomic<bool> canceled{false};
    std::shared_ptr<State> parent;  // canceled with it; null at the root
  };
  explicit Context(std::optional<Clock::time_point> deadline);

  std::shared_ptr<State> state_;  // null for the background context
};

}  // namespace tolvex::http
