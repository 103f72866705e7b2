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
      {"first\nsecond", "first\nsecond"},  // the last line lacks its line feed
      {"only line", "only line"},
      {"  ", ""},
      {"one\n  ", "one"},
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
      ::tolvex::ErrorOr<std::string> got = ReadMessageLines(&src);
      ASSERT_TRUE(got.ok()) << c.input.substr(0, 40);
      EXPECT_EQ(got.value(), c.want) << c.input.substr(0, 40) << " chunk " << chunk;
    }
  }
}

TEST(ReadMessageLinesTest, StopsAtTheFirstReadError) {
  struct Case {
    std::string input;
    std::size_t fail_after;
    std::string want;
  } cases[] = {
      {"one\ntwo\nthree\nfour\n", 0, ""},
      {"one\ntwo\nthree\nfour\n", 6, "one"},  // inside the second line: its bytes are dropped
      {"one\ntwo\nthree\nfour\n", 8, "one\ntwo"},
      {"one\ntwo\nthree\nfour\n", 14, "one\ntwo\nthree"},
      {"one\ntwo", 7, "one"},  // every byte came, but the end was an error
  };
  for (const auto& c : cases) {
    io::StringSource src(c.input, 3);
    src.FailAfter(c.fail_after);
    ::tolvex::ErrorOr<std::string> got = ReadMessageLines(&src);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), c.want) << "fail after " << c.fail_after;
  }
}

TEST(ReadMessageLinesTest, MoreThanTheLimitFailsWithoutReadingTheRest) {
  struct Case {
    std::string name, input;
    bool fits;
  } cases[] = {
      {"exactly the limit in lines", "1234\n6789\n", true},
      {"exactly the limit, last line open", "123456789\n", true},
      {"one byte over in a later line", "1234\n67890\n", false},
      {"one byte over in a final open line", "1234\n678901", false},
      {"one long line", std::string(50, 'y'), false},
      {"long line with its line feed late", std::string(30, 'y') + "\n", false},
  };
  for (const auto& c : cases) {
    // Past a case that does not fit, more input waits than the reader may take.
    io::StringSource src(c.fits ? c.input : c.input + std::string(1000, 'z'), 4);
    ::tolvex::ErrorOr<std::string> got = ReadMessageLines(&src, 10);
    EXPECT_EQ(got.ok(), c.fits) << c.name;
    if (!got.ok()) {
      EXPECT_EQ(got.error().message(), kMessageTooLong) << c.name;
      // Reading stopped within one buffer of the limit, the rest left unread.
      EXPECT_LE(src.reads(), 30 / 4 + 2u) << c.name;
    }
  }
  // The real limit, crossed by a stream of short lines as `yes` writes them.
  std::string yes;
  for (std::size_t i = 0; i < kMessageLimit / 2 + 1; ++i) yes += "y\n";
  io::StringSource src(yes);
  ::tolvex::ErrorOr<std::string> got = ReadMessageLines(&src);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "错误: 从stdin读取的消息超过 16 MiB 上限");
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
  EXPECT_EQ(ReadMessage("  flag text \n").value(), "  flag text \n");
  // The pipe still holds its bytes: the flag value kept the reader away.
  EXPECT_EQ(ReadMessage("").value(), "from stdin");
}

TEST(ReadMessageTest, ReadsPipesAndFiles) {
  {
    StdinSwap swap(PipeWith(" piped\nlines \nunfinished"));
    EXPECT_EQ(ReadMessage("").value(), "piped\nlines \nunfinished");
  }
  e2e::TempDir dir;
  const std::string path = dir.Write("prompt.txt", "\tfrom a file\nno line feed");
  StdinSwap swap(open(path.c_str(), O_RDONLY));
  EXPECT_EQ(ReadMessage("").value(), "from a file\nno line feed");
}

TEST(ReadMessageTest, CharacterDevicesAndClosedStdinGiveNoMessage) {
  {
    StdinSwap swap(open("/dev/null", O_RDONLY));
    EXPECT_EQ(ReadMessage("").value(), "");
  }
  {
    StdinSwap swap(open("/dev/zero", O_RDONLY));  // would never end if it were read
    EXPECT_EQ(ReadMessage("").value(), "");
  }
  StdinSwap swap(-1);
  EXPECT_EQ(ReadMessage("").value(), "");
  EXPECT_EQ(ReadMessage("still works").value(), "still works");
}

}  // namespace
}  // namespace tolvex::cmd
