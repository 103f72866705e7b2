/*
 * Builds contexts whose copies share one heap state, and answers whether that state or an
 * ancestor's was canceled. Deadlines are settled at creation, when a child takes the earlier of
 * its own and its parent's, while cancellation is looked up through the parent links on each
 * query.
 */
#include "platform/http/context.h"

namespace tolvex::http {

Context::Context(std::optional<Clock::time_point> deadline) : state_(std::make_shared<State>()) {
  state_->deadline = deadline;
}

Context Context::Background() { return Context(); }

Context Context::WithCancel() { return Context(std::nullopt); }

Context Context::WithDeadline(Clock::time_point deadline) { return Context(deadline); }

Context Context::WithTimeout(std::chrono::nanoseconds d) {
  const Clock::time_point now = Clock::now();
  if (d <= std::chrono::nanoseconds::zero()) return Context(now);
  // Saturate instead of overflowing for durations meant as "practically never".
  if (d > Clock::time_point::max() - now) return Context(Clock::time_point::max());
  return Context(now + std::chrono::duration_cast<Clock::duration>(d));
}

Context Context::Child() const {
  Context child(deadline());
  // The link runs upward only, so canceling the child leaves the parent alone; shared ownership
  // keeps the ancestors' flags alive. A background parent leaves it null.
  child.state_->parent = state_;
  return child;
}

Context Context::ChildWithTimeout(std::chrono::nanoseconds d) const {
  Context child = WithTimeout(d);
  if (!state_) return child;
  // WithTimeout always sets the child's deadline, so dereferencing it is valid. With 2 s left on
  // the parent and d of 5 s, the child gets the parent's 2 s.
  if (state_->deadline && *state_->deadline < *child.state_->deadline) {
    child.state_->deadline = state_->deadline;
  }
  child.state_->parent = state_;
  return child;
}

Context Context::ChildWithDeadline(Clock::time_point deadline) const {
  Context child = WithDeadline(deadline);
  if (!state_) return child;
  if (state_->deadline && *state_->deadline < deadline) child.state_->deadline = state_->deadline;
  child.state_->parent = state_;
  return child;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

void Context::Cancel() const {
  if (state_) state_->canceled.store(true, std::memory_order_release);
}

bool Context::Canceled() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->canceled.load(std::memory_order_acquire)) return true;
  }
  return false;
}

}  // namespace tolvex::http
