#include "platform/term/visible.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

// Puts the escaping decision back to "on" or "off" for one test.
class VisibleTest : public ::testing::Test {
 protected:
  void TearDown() override { SetVisibleEnabled(false); }
};

TEST_F(VisibleTest, ControlsInCaretFormOnATerminal) {
  SetVisibleEnabled(true);
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text", "plain text"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},  // layout characters stay
      {"\x1b]0;title\x07", "^[]0;title^G"},    // OSC that sets the title
      {"\x1b]52;c;aGk=\x1b\\", "^[]52;c;aGk=^[\\"},
      {"\x1b[2J\x1b[1;1H", "^[[2J^[[1;1H"},
      {std::string("a\0b", 3), "a^@b"},
      {"\x01\x1a\x1c\x1d\x1e\x1f", "^A^Z^\\^]^^^_"},
      {"del\x7f", "del^?"},
      {"中文\xC2\x9B\xff", "中文\xC2\x9B\xff"},  // UTF-8 and invalid bytes stay
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Visible(c.in), c.want) << c.in;
    std::string appended = "x";
    AppendVisible(&appended, c.in);
    EXPECT_EQ(appended, "x" + c.want) << c.in;
  }
}

TEST_F(VisibleTest, EveryByteStaysWhenOff) {
  SetVisibleEnabled(false);
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Visible(all), all);
  ScopedOutputCapture capture;
  OutVisible(all);
  EXPECT_EQ(capture.out(), all);
}

TEST_F(VisibleTest, OutVisibleEscapesOnATerminal) {
  SetVisibleEnabled(true);
  ScopedOutputCapture capture;
  OutVisible("a\x1b[2Jb");
  OutVisible("clean");
  EXPECT_EQ(capture.out(), "a^[[2Jbclean");
}

}  // namespace
}  // namespace tolvex::term
