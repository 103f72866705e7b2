/*
 * Checks that truncate limits a string by bytes, not characters, and that the banner is a run of
 * 63 equal characters.
 */
#include "platform/term/truncate.h"

#include <gtest/gtest.h>

#include "platform/term/banner.h"
#include "platform/text/unicode.h"

namespace tolvex::term {
namespace {

// From a limit of 3 up, a cut keeps max - 3 bytes and adds three dots, so 39 bytes under a limit
// of 38 keep 35. Below 3 the dots do not fit and the text is simply cut.
TEST(TruncateTest, CutsByBytes) {
  const std::string s38(38, 'a');
  const std::string s39 = std::string(35, 'b') + "cdef";
  const std::string zh = "中文中文";  // 12 bytes
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  } cases[] = {
      {s38, 38, s38},
      {s39, 38, std::string(35, 'b') + "..."},
      {std::string(40, 'x'), 40, std::string(40, 'x')},
      {std::string(41, 'x'), 40, std::string(37, 'x') + "..."},
      {zh, 12, zh},
      {zh, 5, "\xe4\xb8..."},  // the cut falls inside the first character
      {zh, 6, "\xe4\xb8\xad..."},
      {"", 0, ""},
      {"", 5, ""},
      {"abcdef", 3, "..."},
      {"abcdef", 2, "ab"},
      {"abcdef", 1, "a"},
      {"abcdef", 0, ""},
      {"abc", 2, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate(c.in, c.max), c.want) << c.in << " max " << c.max;
    EXPECT_LE(truncate(c.in, c.max).size(), c.max) << c.in << " max " << c.max;
  }
}

TEST(BannerTest, IsSixtyThreeDoubleLines) {
  EXPECT_EQ(text::CountCodePoints(kBannerLine), 63u);
  // U+2550 takes three bytes in UTF-8, hence the step.
  for (std::size_t i = 0; i < kBannerLine.size(); i += 3) {
    EXPECT_EQ(text::DecodeUtf8(kBannerLine, i).cp, U'\u2550') << "at byte " << i;
  }
}

}  // namespace
}  // namespace tolvex::term
