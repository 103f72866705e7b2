/*
 * Checks the UTF-8 helpers for counting, lower-casing, comparing, trimming and decoding. Invalid
 * input runs through the tests: such bytes are counted, kept and compared one by one instead of
 * being dropped or replaced.
 */
#include "platform/text/unicode.h"

#include <gtest/gtest.h>

namespace tolvex::text {
namespace {

TEST(UnicodeTest, CountsCodePointsWithInvalidBytesAsOne) {
  struct Case {
    std::string in;
    std::size_t want;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"你好", 2}, {"\xff", 1}, {"a\xe4\xbd", 3}, {"µs", 2}, {"😀", 1},
      {"\xed\xa0\x80", 3},  // an encoded surrogate is three bad bytes
  };
  for (const auto& c : cases) EXPECT_EQ(CountCodePoints(c.in), c.want) << c.in;
}

// Case mapping covers Latin and Greek letters beyond ASCII. An invalid byte passes through
// unchanged and does not stop the letter after it from being mapped.
TEST(UnicodeTest, LowerCasesBeyondAscii) {
  EXPECT_EQ(ToLower("QwQ-32B"), "qwq-32b");
  EXPECT_EQ(ToLower("ÄÖÜ-ΣΑ"), "äöü-σα");
  EXPECT_EQ(ToLower("a\xffZ"), "a\xffz");
}

TEST(UnicodeTest, EqualFoldIsWholeStringSimpleFolding) {
  EXPECT_TRUE(EqualFold("QWEN", "qwen"));
  EXPECT_TRUE(EqualFold("scnet", "SCNet"));
  // The Kelvin sign takes three bytes and "k" one, so unequal byte lengths do not prove two texts
  // different.
  EXPECT_TRUE(EqualFold("\u212A", "k"));  // Kelvin sign folds to k
  EXPECT_TRUE(EqualFold("ΣΑ", "σα"));
  EXPECT_FALSE(EqualFold("qwe", "qwen"));
  EXPECT_FALSE(EqualFold("qwen", "qwe"));
  // Both bytes are invalid, yet they must not compare equal merely because neither decodes.
  EXPECT_FALSE(EqualFold("\xff", "\xfe"));
  EXPECT_TRUE(EqualFold("", ""));
}

TEST(UnicodeTest, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a b \n", "a b"},
      {"\u3000\u00a0x\u3000", "x"},
      {"\t\v\f\r\n", ""},
      {"\xff ", "\xff"},
      {"你好\u2003", "你好"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

// The first two inputs are overlong forms of "/", the third encodes the surrogate U+D800, and the
// fourth would be U+110000, just past the last code point.
TEST(UnicodeTest, DecodeRejectsOverlongAndSurrogates) {
  EXPECT_FALSE(DecodeUtf8("\xc0\xaf", 0).valid);
  EXPECT_FALSE(DecodeUtf8("\xe0\x80\xaf", 0).valid);
  EXPECT_FALSE(DecodeUtf8("\xed\xa0\x80", 0).valid);
  EXPECT_FALSE(DecodeUtf8("\xf4\x90\x80\x80", 0).valid);
  const Decoded d = DecodeUtf8("\xe4\xbd\xa0", 0);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.cp, U'你');
  EXPECT_EQ(d.len, 3u);
}

}  // namespace
}  // namespace tolvex::text
