/*
 * Checks how RunGuarded turns the end of a body into a process status: a returned number passes
 * through, while an exception becomes one error line and status 1.
 */
#include "platform/term/last_resort.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

TEST(RunGuardedTest, ReturnsTheBodysStatus) {
  EXPECT_EQ(RunGuarded([] { return 0; }), 0);
  EXPECT_EQ(RunGuarded([] { return 130; }), 130);
}

// std::bad_alloc is itself a std::exception, so it has to be recognised before the general case to
// get its own line. The thrown 42 has no what() to print.
TEST(RunGuardedTest, AnExceptionFromTheBodyEndsWithOneLineAndStatusOne) {
  struct Case {
    std::function<int()> body;
    std::string err;
  } cases[] = {
      {[]() -> int { throw std::bad_alloc(); }, "错误: 内存不足\n"},
      {[]() -> int { throw std::runtime_error("boom"); }, "错误: 内部错误: boom\n"},
      {[]() -> int { throw 42; }, "错误: 内部错误: unknown exception\n"},
  };
  for (const auto& c : cases) {
    ScopedOutputCapture capture;
    EXPECT_EQ(RunGuarded([&] {
                Out("printed before\n");
                return c.body();
              }),
              1);
    EXPECT_EQ(capture.out(), "printed before\n") << "standard output flushed first";
    EXPECT_EQ(capture.err(), c.err);
  }
}

// An exception that leaves a thread of its own cannot reach the body's
// catch; the terminate handler ends the process with status 1 instead of
// abort's 134.
TEST(RunGuardedDeathTest, AnExceptionOnAnotherThreadEndsWithStatusOne) {
  // This style runs the test binary afresh for the child instead of continuing after a bare fork,
  // which suits bodies that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGuarded([] {
                // The uncaught exception calls std::terminate, so the return of 0 below is not
                // reached.
                std::thread([] { throw std::bad_alloc(); }).join();
                return 0;
              }),
              ::testing::ExitedWithCode(1), "错误: 内存不足");
  EXPECT_EXIT(RunGuarded([] {
                std::thread([] { throw std::logic_error("lost"); }).join();
                return 0;
              }),
              ::testing::ExitedWithCode(1), "错误: 内部错误: lost");
}

}  // namespace
}  // namespace tolvex::term
