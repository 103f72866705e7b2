#include "platform/io/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tolvex::io {
namespace {

// Every line of src until the end, then the final status with its text.
struct ReadAll {
  std::vector<std::string> lines;
  Line last;
};

ReadAll Drain(ByteSource* src, std::size_t buffer_size = 4096) {
  LineReader reader(src, buffer_size);
  ReadAll r;
  for (;;) {
    Line l = reader.ReadLine();
    if (l.status != Line::Status::kLine) {
      r.last = std::move(l);
      return r;
    }
    r.lines.push_back(std::move(l.text));
  }
}

TEST(LineReaderTest, SplitsOnLineFeedOnly) {
  const std::string long_line = std::string(10'000, 'a') + "\n";  // longer than the buffer
  const std::string exact = std::string(4'095, 'b') + "\n";       // fills the buffer exactly
  struct Case {
    std::string name, input;
    std::vector<std::string> lines;
    std::string rest;
  } cases[] = {
      {"plain", "one\ntwo\n", {"one\n", "two\n"}, ""},
      {"crlf keeps the carriage return", "a\r\nb\r\n", {"a\r\n", "b\r\n"}, ""},
      {"lone carriage return ends nothing", "a\rb\n", {"a\rb\n"}, ""},
      {"empty lines", "\n\nx\n", {"\n", "\n", "x\n"}, ""},
      {"final line without line feed", "x\ny", {"x\n"}, "y"},
      {"only a partial line", "data: {}", {}, "data: {}"},
      {"empty input", "", {}, ""},
      {"longer than the buffer", long_line + "c\n", {long_line, "c\n"}, ""},
      {"exactly one buffer", exact + exact, {exact, exact}, ""},
      {"long remainder", "x\n" + std::string(9'000, 'r'), {"x\n"}, std::string(9'000, 'r')},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t(-1), std::size_t(7), std::size_t(1)}) {
      StringSource src(c.input, chunk);
      const ReadAll r = Drain(&src);
      EXPECT_EQ(r.lines, c.lines) << c.name << " chunk " << chunk;
      EXPECT_EQ(r.last.status, Line::Status::kEnd) << c.name << " chunk " << chunk;
      EXPECT_EQ(r.last.text, c.rest) << c.name << " chunk " << chunk;
      EXPECT_TRUE(r.last.error.ok()) << c.name;
    }
  }
}

TEST(LineReaderTest, TinyBufferStillYieldsWholeLines) {
  StringSource src("hello\nworld\n!");
  const ReadAll r = Drain(&src, 1);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"hello\n", "world\n"}));
  EXPECT_EQ(r.last.text, "!");
}

TEST(LineReaderTest, FailingSourceReportsErrorWithPendingBytes) {
  StringSource src("one\ntwo\nthree");
  src.FailAfter(6, Error::Transport("read: connection reset by peer"));
  const ReadAll r = Drain(&src);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"one\n"}));
  EXPECT_EQ(r.last.status, Line::Status::kError);
  EXPECT_EQ(r.last.text, "tw");
  EXPECT_EQ(r.last.error.message(), "read: connection reset by peer");
}

TEST(LineReaderTest, StaysAtTheEndOnceReached) {
  for (bool fail : {false, true}) {
    StringSource src("a\nb");
    if (fail) src.FailAfter(3);
    LineReader reader(&src);
    EXPECT_EQ(reader.ReadLine().text, "a\n");
    const Line first = reader.ReadLine();
    const std::size_t reads = src.reads();
    const Line again = reader.ReadLine();
    EXPECT_EQ(first.text, "b") << "fail=" << fail;
    EXPECT_EQ(again.status, first.status) << "fail=" << fail;
    EXPECT_EQ(again.text, "") << "fail=" << fail;
    EXPECT_EQ(again.error.message(), first.error.message()) << "fail=" << fail;
    EXPECT_EQ(src.reads(), reads) << "the source is not asked again";
  }
}

TEST(LineReaderTest, ALineLongerThanItsLimitEndsTheReader) {
  struct Case {
    std::string name, input;
    std::vector<std::string> lines;
    Line::Status last;
  } cases[] = {
      {"at the limit", "12345\nabcde\n", {"12345\n", "abcde\n"}, Line::Status::kEnd},
      {"open line at the limit", "123456", {}, Line::Status::kEnd},
      {"one byte over", "1234567\nnext\n", {}, Line::Status::kTooLong},
      {"over after a good line", "ok\n" + std::string(100, 'x'), {"ok\n"}, Line::Status::kTooLong},
      {"limit crossed across buffers", std::string(7, 'x') + "\n", {}, Line::Status::kTooLong},
  };
  for (const auto& c : cases) {
    for (std::size_t buffer : {std::size_t{2}, std::size_t{4096}}) {
      StringSource src(c.input +
                       (c.last == Line::Status::kTooLong ? std::string(10'000, 'z') : ""));
      LineReader reader(&src, buffer, 6);
      std::vector<std::string> lines;
      Line l;
      while ((l = reader.ReadLine()).status == Line::Status::kLine) lines.push_back(l.text);
      EXPECT_EQ(lines, c.lines) << c.name << " buffer " << buffer;
      EXPECT_EQ(l.status, c.last) << c.name << " buffer " << buffer;
      if (c.last == Line::Status::kTooLong) {
        EXPECT_EQ(l.text, "") << c.name;
        EXPECT_LE(src.reads(), 8u) << c.name << ": no more than the limit was asked for";
        EXPECT_EQ(reader.ReadLine().status, Line::Status::kTooLong) << c.name;
      }
    }
  }
}

// A source that hands out its chunks one per Read and records whether the
// reader asked for more than the first.
class ChunkSource : public ByteSource {
 public:
  explicit ChunkSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  ErrorOr<std::size_t> Read(char* buf, std::size_t n) override {
    if (next_ >= chunks_.size()) return std::size_t{0};
    const std::string& c = chunks_[next_++];
    EXPECT_LE(c.size(), n);
    c.copy(buf, c.size());
    return c.size();
  }
  std::size_t served() const { return next_; }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

TEST(LineReaderTest, ReturnsALineWithoutWaitingForMoreBytes) {
  ChunkSource src({"data: a\ndata: b\ndata: c", "\n"});
  LineReader reader(&src);
  EXPECT_EQ(reader.ReadLine().text, "data: a\n");
  EXPECT_EQ(src.served(), 1u);
  EXPECT_EQ(reader.ReadLine().text, "data: b\n");
  EXPECT_EQ(src.served(), 1u) << "the second line was already in the buffer";
  EXPECT_EQ(reader.ReadLine().text, "data: c\n");
  EXPECT_EQ(src.served(), 2u);
}

TEST(FdSourceTest, ReadsAPipeToTheEnd) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string data = "first\n" + std::string(5'000, 'x') + "\nlast";
  ASSERT_EQ(::write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(p[1]);
  FdSource src(p[0]);
  const ReadAll r = Drain(&src);
  ::close(p[0]);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"first\n", std::string(5'000, 'x') + "\n"}));
  EXPECT_EQ(r.last.status, Line::Status::kEnd);
  EXPECT_EQ(r.last.text, "last");
}

TEST(FdSourceTest, BadDescriptorIsAnError) {
  FdSource src(-1, "/dev/stdin");
  const ReadAll r = Drain(&src);
  EXPECT_EQ(r.last.status, Line::Status::kError);
  EXPECT_EQ(r.last.error.message(), "read /dev/stdin: bad file descriptor");
}

TEST(LineSplitterTest, DeliversLinesAsTheirLineFeedArrives) {
  LineSplitter splitter;
  std::vector<std::string> got;
  const auto collect = [&](std::string_view line) {
    got.emplace_back(line);
    return true;
  };
  const std::string line = "data: {\"choices\":[]}\r\n";
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    EXPECT_TRUE(splitter.Feed(line.substr(i, 1), collect));
    EXPECT_TRUE(got.empty()) << "after byte " << i;
  }
  EXPECT_TRUE(splitter.Feed("\nnext\nmore", collect));
  EXPECT_EQ(got, (std::vector<std::string>{line, "next\n"}));
  EXPECT_EQ(splitter.Remainder(), "more");
}

TEST(LineSplitterTest, ChunkingDoesNotChangeTheLines) {
  const std::string body = "a\n\nbb\r\n" + std::string(5'000, 'c') + "\nd\ntail";
  for (std::size_t chunk : {1, 2, 3, 7, 64, 4096, 100'000}) {
    std::vector<std::string> got;
    LineSplitter splitter([&](std::string_view l) {
      got.emplace_back(l);
      return true;
    });
    for (std::size_t i = 0; i < body.size(); i += chunk) splitter.Feed(body.substr(i, chunk));
    EXPECT_EQ(got, (std::vector<std::string>{"a\n", "\n", "bb\r\n", std::string(5'000, 'c') + "\n",
                                             "d\n"}))
        << "chunk " << chunk;
    EXPECT_EQ(splitter.Remainder(), "tail") << "chunk " << chunk;
  }
}

TEST(LineSplitterTest, StopsWhenTheCallbackSaysSo) {
  std::vector<std::string> got;
  LineSplitter splitter([&](std::string_view l) {
    got.emplace_back(l);
    return l != "data: [DONE]\n";
  });
  EXPECT_TRUE(splitter.Feed("data: a\nda"));
  EXPECT_FALSE(splitter.Feed("ta: [DONE]\ndata: late\npartial"));
  EXPECT_EQ(got, (std::vector<std::string>{"data: a\n", "data: [DONE]\n"}));
  EXPECT_EQ(splitter.Remainder(), "");
  EXPECT_TRUE(splitter.stopped());
  EXPECT_FALSE(splitter.Feed("more\n"));
  EXPECT_EQ(got.size(), 2u) << "nothing is delivered after the stop";
}

}  // namespace
}  // namespace tolvex::io
