// The prompt reader: which lines of standard input make the message, and
// when standard input is not read at all.

#include "cmd/message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/e2e_util.h"

namespace tolvex::cmd {
namespace {

TEST(ReadMessageLinesTest, KeepsCompleteLinesJoinedAndTrimmed) {
  const std::string long_line(9000, 'x');  // longer than the reader's buffer
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"hello\n", "hello"},
      {"first\nsecond\n", "first\nsecond"},
      {"first\nsecond", "first"},  // the last line lacks its line feed
      {"only line", ""},
      {"", ""},
      {"\n \n\t\n", ""},
      {"  padded  \n", "padded"},
      {"\xE3\x80\x80wide\xC2\xA0\n", "wide"},  // U+3000 and U+00A0 count as white space
      {"a\r\nb\r\n", "a\r\nb"},
      {" \n inner \n\n", "inner"},
      {long_line + "\n" + "tail\n", long_line + "\ntail"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
      io::StringSource src(c.input, chunk);
      EXPECT_EQ(ReadMessageLines(&src), c.want) << c.input.substr(0, 40) << " chunk " << chunk;
    }
  }
}

TEST(ReadMessageLinesTest, StopsAtTheFirstReadError) {
  struct Case {
    std::size_t fail_after;
    std::string want;
  } cases[] = {
      {0, ""},
      {6, "one"},  // inside the second line: its bytes are dropped
      {8, "one\ntwo"},
      {14, "one\ntwo\nthree"},
  };
  for (const auto& c : cases) {
    io::StringSource src("one\ntwo\nthree\nfour\n", 3);
    src.FailAfter(c.fail_after);
    EXPECT_EQ(ReadMessageLines(&src), c.want) << "fail after " << c.fail_after;
  }
}

// Puts another descriptor in place of descriptor 0 for the length of a test.
class StdinSwap {
 public:
  explicit StdinSwap(int fd) : saved_(dup(STDIN_FILENO)) {
    if (fd >= 0) {
      dup2(fd, STDIN_FILENO);
      close(fd);
    } else {
      close(STDIN_FILENO);
    }
  }
  ~StdinSwap() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// A pipe holding data, its write end closed.
int PipeWith(const std::string& data) {
  int p[2];
  if (pipe(p) != 0) return -1;
  EXPECT_EQ(write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(p[1]);
  return p[0];
}

TEST(ReadMessageTest, FlagValueWinsUnchangedAndStdinStaysUnread) {
  int fd = PipeWith("from stdin\n");
  StdinSwap swap(fd);
  EXPECT_EQ(ReadMessage("  flag text \n"), "  flag text \n");
  // The pipe still holds its bytes: the flag value kept the reader away.
  EXPECT_EQ(ReadMessage(""), "from stdin");
}

TEST(ReadMessageTest, ReadsPipesAndFiles) {
  {
    StdinSwap swap(PipeWith(" piped\nlines \nunfinished"));
    EXPECT_EQ(ReadMessage(""), "piped\nlines");
  }
  e2e::TempDir dir;
  const std::string path = dir.Write("prompt.txt", "\tfrom a file\n");
  StdinSwap swap(open(path.c_str(), O_RDONLY));
  EXPECT_EQ(ReadMessage(""), "from a file");
}

TEST(ReadMessageTest, CharacterDevicesAndClosedStdinGiveNoMessage) {
  {
    StdinSwap swap(open("/dev/null", O_RDONLY));
    EXPECT_EQ(ReadMessage(""), "");
  }
  {
    StdinSwap swap(open("/dev/zero", O_RDONLY));  // would never end if it were read
    EXPECT_EQ(ReadMessage(""), "");
  }
  StdinSwap swap(-1);
  EXPECT_EQ(ReadMessage(""), "");
  EXPECT_EQ(ReadMessage("still works"), "still works");
}

}  // namespace
}  // namespace tolvex::cmd
