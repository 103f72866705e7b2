/*
 * Checks buffered standard output and standard error by looking at the bytes that reach
 * descriptors 1 and 2. Out gathers text until Flush, OutNow, Err or an overfull buffer sends it
 * on, ahead of anything written later. Most tests put a temporary file or a pipe in place of the
 * descriptors. Cases that break the descriptors or end the process at once run in a forked child,
 * so the test binary keeps its own output.
 */
#include "platform/term/output.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/term/fd_capture.h"

namespace tolvex::term {
namespace {

using testing::FdCapture;

TEST(OutputTest, OutWaitsForFlush) {
  FdCapture cap(1);
  Out("held ");
  Out("back");
  const std::string before = cap.Peek();
  Flush();
  const std::string after = cap.Peek();
  // Descriptor 1 is restored before the checks, so that a failure message does not land in the
  // capture file.
  cap.Finish();
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "held back");
}

TEST(OutputTest, OutFlushesByItselfPastTheLimit) {
  FdCapture cap(1);
  const std::string chunk(16 * 1024, 'x');
  for (int i = 0; i < 4; ++i) Out(chunk);  // exactly 64 KiB: still held
  const std::string at_limit = cap.Peek();
  // The limit itself does not trigger a write, but byte 65'537 does, and it goes out together with
  // the rest.
  Out("y");
  const std::string past_limit = cap.Peek();
  cap.Finish();
  EXPECT_EQ(at_limit, "");
  EXPECT_EQ(past_limit, std::string(64 * 1024, 'x') + "y");
}

TEST(OutputTest, OutNowWritesAtOnceAfterWhatWasBuffered) {
  FdCapture cap(1);
  Out("a");
  OutNow("b\n");
  const std::string got = cap.Peek();
  cap.Finish();
  EXPECT_EQ(got, "ab\n");
}

TEST(OutputTest, ErrFlushesStandardOutputFirst) {
  FdCapture both(1);
  // FdCapture looks after descriptor 1 only, so descriptor 2 is saved and put back by hand.
  const int saved_err = ::dup(2);
  ::dup2(1, 2);  // one shared file, as on a terminal
  Out("1 ");
  Err("2 ");
  Out("3");
  const std::string got = both.Finish();
  ::dup2(saved_err, 2);
  ::close(saved_err);
  EXPECT_EQ(got, "1 2 3");
}

TEST(OutputTest, ConcurrentOutNowLinesNeverMix) {
  FdCapture cap(1);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Length and letter both name the thread, from 100 times "a" to 107 times "h", so a torn or
      // merged line cannot pass for a whole one.
      const std::string line = std::string(100 + t, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLines; ++i) OutNow(line);
    });
  }
  for (auto& th : threads) th.join();
  const std::string got = cap.Finish();
  std::vector<int> count(kThreads, 0);
  std::size_t pos = 0;
  while (pos < got.size()) {
    const std::size_t lf = got.find('\n', pos);
    ASSERT_NE(lf, std::string::npos);
    const std::string line = got.substr(pos, lf - pos);
    // An empty line gives a negative t here and fails the range check before t is used as an
    // index.
    const int t = line[0] - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(line, std::string(100 + t, line[0])) << "mixed line";
    ++count[t];
    pos = lf + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(count[t], kLines) << "thread " << t;
}

TEST(OutputTest, CaptureCollectsInsteadOfWriting) {
  FdCapture cap(1);
  std::string out, err;
  {
    ScopedOutputCapture capture;
    Out("x");
    OutNow("y");
    Err("e");
    Out("z");
    out = capture.out();
    err = capture.err();
  }
  EXPECT_EQ(out, "xyz");
  EXPECT_EQ(err, "e");
  EXPECT_EQ(cap.Finish(), "");
}

// Runs body in a child process and returns its wait status.
template <typename F>
int InChild(F body) {
  // fork copies unwritten stdio text into the child, where a flush would print it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(99);  // body is expected to end the process itself
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void WriteALot() {
  // 200'000 bytes pass the buffer limit several times, first at the seventh chunk, so automatic
  // flushes meet the broken descriptor too.
  const std::string chunk(10'000, 'z');
  for (int i = 0; i < 20; ++i) Out(chunk);
  Flush();
  OutNow("line\n");
  Err("to stderr\n");
  Out("tail");
}

TEST(OutputTest, BrokenOutputIsDroppedSilently) {
  struct Case {
    std::string name;
    void (*prepare)();
  } cases[] = {
      {"closed stdout and stderr", [] { ::close(1), ::close(2); }},
      {"pipe without a reader",
       [] {
         int p[2];
         if (::pipe(p) != 0) ::_exit(98);
         ::close(p[0]);
         ::dup2(p[1], 1);
         ::dup2(p[1], 2);
       }},
  };
  for (const auto& c : cases) {
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; a
    // normal exit shows that it did not.
    const int status = InChild([&] {
      c.prepare();
      WriteALot();
      Flush();
      std::_Exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status))
        << c.name << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
  }
}

// What a process that ends at once must do first: the buffered text reaches
// descriptor 1.
TEST(OutputTest, FlushPutsBufferedTextOnTheDescriptorBeforeAnImmediateEnd) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int status = InChild([&] {
    ::dup2(p[1], 1);
    Out("buffered");
    Flush();
    // _Exit runs no exit handlers or destructors, so only the Flush above can deliver the text.
    std::_Exit(3);
  });
  ::close(p[1]);
  std::string got;
  char buf[256];
  // The loop ends once no write end is open: the parent has closed its own, and the child's went
  // with its exit.
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(p[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(got, "buffered");
}

}  // namespace
}  // namespace tolvex::term
