#include "platform/term/color.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "platform/term/fd_capture.h"
#include "platform/term/output.h"

namespace tolvex::term {
namespace {

using testing::FdCapture;

// Keeps the colour setting of the test binary unchanged across tests.
class ColorTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ColorEnabled(); }
  void TearDown() override { SetColorEnabled(saved_); }

  bool saved_ = false;
};

TEST_F(ColorTest, LineFormWithColourOn) {
  SetColorEnabled(true);
  struct Case {
    Color color;
    std::string want;
  } cases[] = {
      {Color::kRed, "\x1b[31m错误: x 1\n\x1b[0m"},
      {Color::kGreen, "\x1b[32m错误: x 1\n\x1b[0m"},
      {Color::kYellow, "\x1b[33m错误: x 1\n\x1b[0m"},
      {Color::kCyan, "\x1b[36m错误: x 1\n\x1b[0m"},
      {Color::kBoldWhite, "\x1b[1;37m错误: x 1\n\x1b[0m"},
  };
  for (const auto& c : cases) {
    FdCapture cap(1);
    ColorPrintf(c.color, "错误: %s %d", "x", 1);
    EXPECT_EQ(cap.Finish(), c.want) << static_cast<int>(c.color);
  }
}

TEST_F(ColorTest, LineFormRules) {
  struct Case {
    std::string name;
    void (*print)();
    std::string plain;  // what colour off prints; colour on wraps it in green
  } cases[] = {
      {"no args keeps percent", [] { ColorPrintf(Color::kGreen, "100% %d done"); },
       "100% %d done\n"},
      {"format ending in a line feed", [] { ColorPrintf(Color::kGreen, "done %s\n", "x"); },
       "done x\n"},
      // The test looks at the format: a line feed that only the argument
      // brings does not count.
      {"line feed from the argument", [] { ColorPrintf(Color::kGreen, "%s", "line\n"); },
       "line\n\n"},
      {"leading line feed", [] { ColorPrintf(Color::kGreen, "\n✓ 结果已保存到: %s", "r.json"); },
       "\n✓ 结果已保存到: r.json\n"},
      {"empty format", [] { ColorPrintf(Color::kGreen, ""); }, "\n"},
      {"only a line feed", [] { ColorPrintf(Color::kGreen, "\n"); }, "\n"},
  };
  for (bool on : {false, true}) {
    SetColorEnabled(on);
    for (const auto& c : cases) {
      FdCapture cap(1);
      c.print();
      const std::string want = on ? "\x1b[32m" + c.plain + "\x1b[0m" : c.plain;
      EXPECT_EQ(cap.Finish(), want) << c.name << (on ? " (colour on)" : " (colour off)");
    }
  }
}

TEST_F(ColorTest, InlineForm) {
  struct Case {
    Color color;
    bool on;
    std::string want;
  } cases[] = {
      {Color::kBoldWhite, true, "\x1b[1;37mX\x1b[22;0m"},
      {Color::kRed, true, "\x1b[31mX\x1b[0m"},
      {Color::kGreen, true, "\x1b[32mX\x1b[0m"},
      {Color::kYellow, true, "\x1b[33mX\x1b[0m"},
      {Color::kCyan, true, "\x1b[36mX\x1b[0m"},
      {Color::kBoldWhite, false, "X"},
      {Color::kRed, false, "X"},
  };
  for (const auto& c : cases) {
    SetColorEnabled(c.on);
    EXPECT_EQ(Colorize(c.color, "X"), c.want) << static_cast<int>(c.color) << " on=" << c.on;
  }
  SetColorEnabled(true);
  EXPECT_EQ(Colorize(Color::kGreen, "成功\n"), "\x1b[32m成功\n\x1b[0m") << "no line feed added";
}

// Runs InitColor in a child with the given environment and standard output,
// and reports its decision. nullopt for a variable means unset.
bool DecisionInChild(std::optional<std::string> no_color, std::optional<std::string> term,
                     bool tty) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int fd = -1;
    if (tty) {
      const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(3);
      fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    } else {
      int p[2];
      if (::pipe(p) != 0) ::_exit(3);
      fd = p[1];
    }
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(3);
    no_color ? ::setenv("NO_COLOR", no_color->c_str(), 1) : ::unsetenv("NO_COLOR");
    term ? ::setenv("TERM", term->c_str(), 1) : ::unsetenv("TERM");
    ResetColorDecision();  // the parent may have decided already
    InitColor();
    const bool first = ColorEnabled();
    // The decision is taken once: a later change of the environment is ignored.
    ::setenv("NO_COLOR", "1", 1);
    InitColor();
    ::_exit(ColorEnabled() == first ? (first ? 1 : 0) : 4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_LT(WEXITSTATUS(status), 2) << "child setup failed or decision changed";
  return WEXITSTATUS(status) == 1;
}

TEST(ColorDecisionTest, EnvironmentAndTerminal) {
  struct Case {
    std::optional<std::string> no_color, term;
    bool tty;
    bool want;
  } cases[] = {
      {std::nullopt, "xterm-256color", true, true},
      {std::nullopt, std::nullopt, true, true},
      {"", "xterm", true, true},  // set but empty does not count
      {"1", "xterm", true, false},
      {"false", "xterm", true, false},  // any non-empty value
      {std::nullopt, "dumb", true, false},
      {std::nullopt, "dumber", true, true},  // exactly "dumb" only
      {std::nullopt, "xterm", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecisionInChild(c.no_color, c.term, c.tty), c.want)
        << "NO_COLOR=" << c.no_color.value_or("<unset>") << " TERM=" << c.term.value_or("<unset>")
        << " tty=" << c.tty;
  }
}

}  // namespace
}  // namespace tolvex::term
