/*
 * Checks that dotenv text becomes a flat map from lower-cased names to text, and that malformed
 * text fails with a line number.
 */
#include "platform/config/dotenv_reader.h"

#include <gtest/gtest.h>

namespace tolvex::config {
namespace {

// The export word is dropped only as a whole word, so "exported" stays a name. Looking at
// begin()->first shows that the stored key itself is lower-cased.
TEST(DotenvReaderTest, ReadsNamesLowerCased) {
  ErrorOr<Map> m = ParseDotenv(
      "# comment\n"
      "API-KEY=sk-1\n"
      "export BASE-URL=http://127.0.0.1:4000\n"
      "\n"
      "  VERBOSE = true  \n"
      "exported=x\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m.value().size(), 4u);
  EXPECT_EQ(m.value().begin()->first, "api-key");
  EXPECT_EQ(m.value().Find("api-key")->text, "sk-1");
  EXPECT_EQ(m.value().Find("base-url")->text, "http://127.0.0.1:4000");
  EXPECT_EQ(m.value().Find("verbose")->text, "true");
  EXPECT_EQ(m.value().Find("exported")->text, "x");
}

// A # opens a comment only after a blank, so a#b stays whole. Double quotes decode the known
// escapes and leave \q alone, single quotes decode nothing, and $HOME is not expanded in either. A
// CRLF inside quotes becomes a plain newline.
TEST(DotenvReaderTest, Values) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"K=plain", "plain"},
      {"K=", ""},
      {"K=a # comment", "a"},
      {"K= # comment", ""},
      {"K=a#b", "a#b"},
      {"K=#b", "#b"},
      {"K=a=b", "a=b"},
      {"K='single $X \\n'", "single $X \\n"},
      {"K=\"double \\n \\t \\\" \\\\ \\$ \\q\"", "double \n \t \" \\ $ \\q"},
      {"K=\"quoted # kept\" # comment", "quoted # kept"},
      {"K=\"two\nlines\"\nNEXT=1", "two\nlines"},
      {"K='a\r\nb'", "a\nb"},
      {"K=\"$HOME\"", "$HOME"},
      {"K=crlf\r\nNEXT=1", "crlf"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseDotenv(c.in);
    ASSERT_TRUE(m.ok()) << c.in << ": " << m.error().message();
    ASSERT_NE(m.value().Find("k"), nullptr) << c.in;
    EXPECT_EQ(m.value().Find("k")->text, c.want) << c.in;
  }
}

TEST(DotenvReaderTest, MalformedInputFails) {
  struct Case {
    std::string in, where;
  } cases[] = {
      {"A=1\nno equals sign\n", "line 2"},
      {"=value\n", "line 1"},
      {"MY KEY=value\n", "line 1"},
      {"A=1\nK=\"open\nmore\n", "line 2"},
      {"K='a' b\n", "line 1"},
      {"A=\"multi\nline\"\nB\n", "line 3"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseDotenv(c.in);
    ASSERT_FALSE(m.ok()) << c.in;
    EXPECT_NE(m.error().message().find(c.where), std::string::npos) << c.in << m.error().message();
  }
}

}  // namespace
}  // namespace tolvex::config
