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

TEST_F(VisibleTest, ControlsShownOnATerminal) {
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
      {"中文\xff\x9b", "中文\xff\x9b"},  // UTF-8 and invalid bytes stay
      {"", ""},
      // C1 controls as their 7-bit equivalents: CSI, OSC, the first and last.
      {"a\xC2\x9B"
       "2Jb",
       "a^[[2Jb"},
      {"\xC2\x9D"
       "0;t\xC2\x9C",
       "^[]0;t^[\\"},
      {"\xC2\x80\xC2\x85\xC2\x9F", "^[@^[E^[_"},
      // Their neighbours are printable: DEL's, NBSP, a lone lead byte.
      {"\xC2\xA0\xC2\xBF\xC3\x80", "\xC2\xA0\xC2\xBF\xC3\x80"},
      {"\xC2x\xC2", "\xC2x\xC2"},
      // Bidirectional embeddings, overrides and isolates, each end of both ranges.
      {"\xE2\x80\xAA\xE2\x80\xAE", "<U+202A><U+202E>"},
      {"id\xE2\x81\xA6x\xE2\x81\xA9", "id<U+2066>x<U+2069>"},
      // Punctuation around them stays: U+2014, U+2029, U+202F, U+2065, U+206A.
      {"\xE2\x80\x94\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\x94\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"\xE2\x80", "\xE2\x80"},  // cut short
      {"\x1b\xC2\x9B\xE2\x80\xAE\x07", "^[^[[<U+202E>^G"},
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

// Hostile text cut at every point, as a stream may deliver it: the pieces
// show as the whole would, and nothing is lost at the end.
TEST_F(VisibleTest, AStreamShowsControlsSplitBetweenPieces) {
  const std::string whole =
      "x\xC2\x9B"
      "31m中\xE2\x80\xAE文\xE2\x81\xA7\x1b]0;t\x07—\xC2\xA0";
  for (const bool on : {true, false}) {
    SetVisibleEnabled(on);
    const std::string want = Visible(whole);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      for (std::size_t cut2 = cut; cut2 <= whole.size(); ++cut2) {
        VisibleStream stream;
        std::string out;
        stream.Append(&out, std::string_view(whole).substr(0, cut));
        stream.Append(&out, std::string_view(whole).substr(cut, cut2 - cut));
        stream.Append(&out, std::string_view(whole).substr(cut2));
        stream.Finish(&out);
        EXPECT_EQ(out, want) << on << " cut at " << cut << " and " << cut2;
      }
    }
  }
}

// Only the start of a control that may still complete waits; a sequence
// left open at the end comes out as it is; off, every piece leaves at once.
TEST_F(VisibleTest, AStreamHoldsBackOnlyAnOpenStart) {
  struct Case {
    bool on;
    std::string piece, now, at_finish;
  } cases[] = {
      {true, "ab\xC2", "ab", "\xC2"},
      {true, "ab\xE2\x80", "ab", "\xE2\x80"},
      {true, "ab\xE2\x81", "ab", "\xE2\x81"},
      {true, "ab\xE2\x82", "ab\xE2\x82", ""},  // U+208x: no control there
      {true, "中\xE2\x80\x94", "中\xE2\x80\x94", ""},
      {true, "\xC2\x9B", "^[[", ""},
      {false, "ab\xC2", "ab\xC2", ""},
  };
  for (const auto& c : cases) {
    SetVisibleEnabled(c.on);
    VisibleStream stream;
    std::string out;
    stream.Append(&out, c.piece);
    EXPECT_EQ(out, c.now) << c.piece;
    out.clear();
    stream.Finish(&out);
    EXPECT_EQ(out, c.at_finish) << c.piece;
  }
}

}  // namespace
}  // namespace tolvex::term
