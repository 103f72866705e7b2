/*
 * Checks the two ways of quoting a text for a message: Quote, which escapes inside double quotes,
 * and BackquoteOrQuote, which prefers backquotes and falls back to the former.
 */
#include "platform/text/quote.h"

#include <gtest/gtest.h>

namespace tolvex::text {
namespace {

TEST(QuoteTest, EscapesLikeTheErrorTextsNeed) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"lst", "\"lst\""},
      {"http://127.0.0.1:1/v1/models", "\"http://127.0.0.1:1/v1/models\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"你好", "\"你好\""},
      {"\u00a0\u2028", "\"\\u00a0\\u2028\""},
      {"\U000E0001", "\"\\U000e0001\""},
      {"a b", "\"a b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, BackquotesWhenPossible) {
  EXPECT_EQ(BackquoteOrQuote("foo"), "`foo`");
  EXPECT_EQ(BackquoteOrQuote("a\tb"), "`a\tb`");
  // Nothing can be escaped between backquotes, so a backquote or a line feed in the text forces
  // double quotes; a tab does not.
  EXPECT_EQ(BackquoteOrQuote("a`b"), "\"a`b\"");
  EXPECT_EQ(BackquoteOrQuote("a\nb"), "\"a\\nb\"");
}

}  // namespace
}  // namespace tolvex::text
