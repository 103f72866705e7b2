#include "platform/term/status_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::term {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// A status line on a fake clock and a fake terminal of `columns` columns,
// each write kept apart.
struct Fixture {
  Time now{};
  int columns = 0;
  std::vector<std::string> writes;

  StatusLine Make(bool color = false) {
    return StatusLine({.write = [this](std::string_view s) { writes.emplace_back(s); },
                       .now = [this] { return now; },
                       .width = [this] { return columns; },
                       .color = color});
  }
};

const std::vector<StatusField> kFields = {
    {"已完成 3/9", std::nullopt},
    {"成功 2", Color::kGreen},
    {"失败 1", Color::kRed},
    {"0.4s", std::nullopt},
};

TEST(StatusLineTest, DrawsInPlaceAndErasesOnlyWhatIsShown) {
  Fixture f;
  StatusLine line = f.Make();
  line.Erase();  // nothing shown yet
  EXPECT_FALSE(line.shown());
  line.Draw(kFields);
  EXPECT_TRUE(line.shown());
  line.Draw({{"x", std::nullopt}});
  line.Erase();
  line.Erase();
  EXPECT_FALSE(line.shown());
  EXPECT_EQ(f.writes, (std::vector<std::string>{
                          "\r已完成 3/9 · 成功 2 · 失败 1 · 0.4s\x1b[K",
                          "\rx\x1b[K",
                          "\r\x1b[K",
                      }));
}

TEST(StatusLineTest, TheClockRedrawsAtMostOncePerInterval) {
  Fixture f;
  StatusLine line = f.Make();
  EXPECT_TRUE(line.DrawIfDue(kFields));  // the first drawing is always due
  f.now += 99ms;
  EXPECT_FALSE(line.DrawIfDue(kFields));
  f.now += 1ms;
  EXPECT_TRUE(line.DrawIfDue(kFields));
  f.now += 60ms;
  line.Draw(kFields);  // a drawing for an event starts the interval anew
  f.now += 60ms;
  EXPECT_FALSE(line.DrawIfDue(kFields));
  f.now += 40ms;
  EXPECT_TRUE(line.DrawIfDue(kFields));
  line.Erase();
  EXPECT_FALSE(line.DrawIfDue(kFields)) << "erasing is no drawing";
  EXPECT_EQ(f.writes.size(), 5u);
}

TEST(StatusLineTest, FitsTheTerminalByLeavingOffFieldsFromTheEnd) {
  // "已完成 3/9" takes 10 columns, each " · " 4 (the dot counted wide),
  // "成功 2" and "失败 1" 6 each, "0.4s" 4; the last column stays free.
  const struct {
    int columns;
    std::string want;
  } cases[] = {
      {0, "已完成 3/9 · 成功 2 · 失败 1 · 0.4s"},
      {39, "已完成 3/9 · 成功 2 · 失败 1 · 0.4s"},
      {38, "已完成 3/9 · 成功 2 · 失败 1"},
      {31, "已完成 3/9 · 成功 2 · 失败 1"},
      {30, "已完成 3/9 · 成功 2"},
      {21, "已完成 3/9 · 成功 2"},
      {20, "已完成 3/9"},
      {11, "已完成 3/9"},
      {10, "已完成 3/"},  // the first field alone is cut by characters
      {6, "已完"},
      {3, "已"},
      {2, ""},
      {1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusLine::Render(kFields, c.columns, false), c.want) << c.columns;
  }
}

TEST(StatusLineTest, ColoursOnlyTheFieldsThatHaveOneAndOnlyWhenOn) {
  EXPECT_EQ(StatusLine::Render(kFields, 0, true),
            "已完成 3/9 · \x1b[32m成功 2\x1b[0m · \x1b[31m失败 1\x1b[0m · 0.4s");
  // Colour sequences take no columns: the same fields fit as without them.
  EXPECT_EQ(StatusLine::Render(kFields, 21, true), "已完成 3/9 · \x1b[32m成功 2\x1b[0m");
  Fixture f;
  f.Make(true).Draw(kFields);
  f.Make(false).Draw(kFields);
  EXPECT_NE(f.writes[0].find("\x1b[32m"), std::string::npos);
  EXPECT_EQ(f.writes[1].find("\x1b[3"), std::string::npos);
}

// Standard error moved to a pseudo-terminal (or a pipe) while an instance lives.
class ScopedStandardError {
 public:
  explicit ScopedStandardError(bool terminal, unsigned short columns = 0) {
    saved_ = ::dup(2);
    if (terminal) {
      winsize ws{};
      ws.ws_col = columns;
      ws.ws_row = 24;
      EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
      termios t{};
      ::tcgetattr(slave_, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(slave_, TCSANOW, &t);
      ::dup2(slave_, 2);
    } else {
      int p[2];
      EXPECT_EQ(::pipe(p), 0);
      master_ = p[0];
      slave_ = p[1];
      ::dup2(slave_, 2);
    }
  }
  ~ScopedStandardError() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(slave_);
    ::close(master_);
  }
  // Everything written to standard error so far.
  std::string Read() const {
    std::string got;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int saved_ = -1;
  int master_ = -1;
  int slave_ = -1;
};

// TERM set for the lifetime of an instance (nullopt: unset), then put back.
class ScopedTerm {
 public:
  explicit ScopedTerm(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("TERM")) old_ = old;
    value ? ::setenv("TERM", value->c_str(), 1) : ::unsetenv("TERM");
  }
  ~ScopedTerm() { old_ ? ::setenv("TERM", old_->c_str(), 1) : ::unsetenv("TERM"); }

 private:
  std::optional<std::string> old_;
};

TEST(StatusLineTest, WantedOnlyOnATerminalWithAKnownTerm) {
  const struct {
    bool terminal;
    std::optional<std::string> term;
    bool want;
  } cases[] = {
      {true, "xterm-256color", true}, {true, "linux", true},
      {true, "dumb", false},          {true, "", false},
      {true, std::nullopt, false},    {false, "xterm", false},
  };
  for (const auto& c : cases) {
    ScopedStandardError err(c.terminal);
    ScopedTerm term(c.term);
    EXPECT_EQ(StatusLineWanted(), c.want)
        << (c.terminal ? "terminal, " : "pipe, ") << c.term.value_or("(unset)");
  }
}

TEST(StatusLineTest, OnStandardErrorFollowsTheTerminalWidth) {
  ScopedStandardError err(true, 21);
  StatusLine::Options options = StatusLine::ForStandardError();
  options.color = false;
  StatusLine line(std::move(options));
  line.Draw(kFields);
  line.Erase();
  EXPECT_EQ(err.Read(), "\r已完成 3/9 · 成功 2\x1b[K\r\x1b[K");
}

// A process ending at once from a signal handler erases a line that shows on
// standard error, and writes nothing when none does or the line is elsewhere.
TEST(StatusLineTest, EraseAtExitActsOnlyOnAShowingLineOnStandardError) {
  ScopedStandardError stderr_pipe(false);
  Fixture f;
  StatusLine::Options on_stderr = StatusLine::ForStandardError();
  on_stderr.write = [&f](std::string_view s) { f.writes.emplace_back(s); };
  StatusLine line(on_stderr);
  StatusLine elsewhere = f.Make();

  EraseStatusLineAtExit();
  elsewhere.Draw(kFields);
  EraseStatusLineAtExit();
  EXPECT_EQ(stderr_pipe.Read(), "");

  line.Draw(kFields);
  EraseStatusLineAtExit();
  EXPECT_EQ(stderr_pipe.Read(), "\r\x1b[K");

  line.Erase();
  EraseStatusLineAtExit();
  EXPECT_EQ(stderr_pipe.Read(), "");
}

}  // namespace
}  // namespace tolvex::term
