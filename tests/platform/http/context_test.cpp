/*
 * Checks which deadline a context ends up with and how far a cancel spreads. Copies of a context
 * share one cancel state; a child made from a parent also sees the parent's cancel, but its own
 * cancel does not travel back up. Deadlines reckoned from the current time are checked between two
 * clock readings, and those given as time points are compared exactly, so the tests need no
 * sleeping.
 */
#include "platform/http/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvex::http {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(ContextTest, BackgroundHasNoDeadlineAndIgnoresCancel) {
  const Context ctx = Context::Background();
  EXPECT_FALSE(ctx.deadline().has_value());
  EXPECT_FALSE(ctx.Cancelable());
  ctx.Cancel();
  EXPECT_FALSE(ctx.Canceled());
  EXPECT_FALSE(Context().Cancelable());
}

TEST(ContextTest, TimeoutSetsTheDeadlineFromNow) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds d;
  } cases[] = {{"zero", 0s},
               {"negative", -3s},
               {"minimum", std::chrono::nanoseconds::min()},
               {"a minute", 60s}};
  for (const auto& c : cases) {
    const Clock::time_point before = Clock::now();
    const Context ctx = Context::WithTimeout(c.d);
    const Clock::time_point after = Clock::now();
    ASSERT_TRUE(ctx.deadline().has_value()) << c.name;
    // A negative timeout counts as zero: for -3s the deadline lies between before and after, not
    // three seconds earlier.
    const auto want = std::max(c.d, std::chrono::nanoseconds::zero());
    EXPECT_GE(*ctx.deadline(), before + want) << c.name;
    EXPECT_LE(*ctx.deadline(), after + want) << c.name;
  }
  // Adding the largest duration to the current time would overflow, so the deadline stops at the
  // clock's maximum.
  EXPECT_EQ(*Context::WithTimeout(std::chrono::nanoseconds::max()).deadline(),
            Clock::time_point::max());
}

TEST(ContextTest, CancelReachesEveryCopyAndNoOtherContext) {
  const Context ctx = Context::WithDeadline(Clock::now() + 1h);
  const Context copy = ctx;
  // Has the same deadline but is made on its own, which shows that equal deadlines do not tie two
  // contexts together.
  const Context other = Context::WithDeadline(*ctx.deadline());
  EXPECT_FALSE(ctx.Canceled());
  std::thread([copy] { copy.Cancel(); }).join();
  EXPECT_TRUE(ctx.Canceled());
  EXPECT_TRUE(copy.Canceled());
  EXPECT_FALSE(other.Canceled());
  EXPECT_EQ(ctx.deadline(), other.deadline());
}

TEST(ContextTest, ChildWithTimeoutTakesTheEarlierDeadlineAndTheParentsCancel) {
  struct Case {
    std::string name;
    Context parent;
    std::chrono::nanoseconds d;
    // With 60s asked for, a parent ending in 1s wins and one ending in 1h does not.
    bool parent_deadline_wins;
  } cases[] = {
      {"background parent", Context::Background(), 60s, false},
      {"parent without a deadline", Context::WithCancel(), 60s, false},
      {"parent ends later", Context::WithDeadline(Clock::now() + 1h), 60s, false},
      {"parent ends first", Context::WithDeadline(Clock::now() + 1s), 60s, true},
  };
  for (const auto& c : cases) {
    const Clock::time_point before = Clock::now();
    const Context child = c.parent.ChildWithTimeout(c.d);
    ASSERT_TRUE(child.deadline().has_value()) << c.name;
    if (c.parent_deadline_wins) {
      EXPECT_EQ(child.deadline(), c.parent.deadline()) << c.name;
    } else {
      EXPECT_GE(*child.deadline(), before + c.d) << c.name;
      EXPECT_LE(*child.deadline(), Clock::now() + c.d) << c.name;
    }
    EXPECT_FALSE(child.Canceled()) << c.name;
    child.Cancel();  // the child's own cancel leaves the parent as it is
    EXPECT_TRUE(child.Canceled()) << c.name;
    EXPECT_FALSE(c.parent.Canceled()) << c.name;
  }
  // One cancel of the root, made on another thread, must reach both children; the join makes sure
  // it has happened before they are read.
  const Context root = Context::WithCancel();
  const Context a = root.ChildWithTimeout(1h);
  const Context b = root.ChildWithTimeout(1h);
  std::thread([root] { root.Cancel(); }).join();
  EXPECT_TRUE(a.Canceled());
  EXPECT_TRUE(b.Canceled());
}

// The deadline is taken as given, on whatever clock reckoned it; the earlier of the child's and
// the parent's governs.
TEST(ContextTest, ChildWithDeadlineTakesTheEarlierDeadlineAndTheParentsCancel) {
  // A fixed time point, not one reckoned from now, lets the parents differ from it by a single
  // nanosecond either way.
  const Clock::time_point at = Clock::time_point() + 1000h;
  struct Case {
    std::string name;
    Context parent;
    Clock::time_point want;
  } cases[] = {
      {"background parent", Context::Background(), at},
      {"parent without a deadline", Context::WithCancel(), at},
      {"parent ends later", Context::WithDeadline(at + 1ns), at},
      {"parent ends first", Context::WithDeadline(at - 1ns), at - 1ns},
  };
  for (const auto& c : cases) {
    const Context child = c.parent.ChildWithDeadline(at);
    EXPECT_EQ(child.deadline(), c.want) << c.name;
    EXPECT_FALSE(child.Canceled()) << c.name;
    c.parent.Cancel();
    // Background ignores Cancel, so its child stays uncanceled; with the other three parents the
    // child must be canceled.
    EXPECT_EQ(child.Canceled(), c.parent.Cancelable()) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::http
