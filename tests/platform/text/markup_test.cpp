/*
 * Checks the helpers that make arbitrary text fit for HTML and Markdown tables, and the one that
 * shortens text to a byte limit. Each test runs a table of inputs through one function and
 * compares whole strings.
 */
#include "platform/text/markup.h"

#include <gtest/gtest.h>

namespace tolvex::text {
namespace {

// Besides the markup characters, control characters other than tab, line feed and carriage return
// become U+FFFD. So does each invalid byte: \xff, \xe4 and \xbd give three replacements, although
// the last two begin a valid sequence.
TEST(MarkupTest, EscapesHtml) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain 文本", "plain 文本"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&lt;", "&amp;lt;"},  // an entity in the input shows as written
      {R"(x" onload="y)", "x&quot; onload=&quot;y"},
      {"it's", "it&#39;s"},
      {"", ""},
      {"tab\tline\nfeed\r", "tab\tline\nfeed\r"},
      {std::string("nul") + '\0' +
           "bel\x07"
           "esc\x1b[31mdel\x7f",
       "nul\uFFFDbel\uFFFDesc\uFFFD[31mdel\uFFFD"},
      {"bad\xff\xe4\xbd end", "bad\uFFFD\uFFFD\uFFFD end"},
      {"中文 é 😀", "中文 é 😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.want) << c.in;
}

TEST(MarkupTest, CutsOnlyBetweenCharacters) {
  struct Case {
    std::string in;
    // A limit in bytes, not characters. "a😀" takes 5 bytes, so a limit of 4 leaves only "a" rather
    // than part of the emoji.
    std::size_t max;
    std::string want;
  } cases[] =
      {
          {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abcd", 3, "abc"},
          {"中文", 3, "中"},  // 3 bytes per character
          {"中文", 4, "中"}, {"中文", 5, "中"}, {"中文", 6, "中文"},
          {"中文", 2, ""},   {"a😀", 4, "a"},
      };
  for (const Case& c : cases)
    EXPECT_EQ(CutAtCharBoundary(c.in, c.max), c.want) << c.in << " " << c.max;
}

// A line break would end the table row, so it becomes a space, and "\r\n" becomes one space rather
// than two. The pipe needs its backslash because it would otherwise start a new cell.
TEST(MarkupTest, EscapesMarkdownCells) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Qwen/Qwen3.5-9B", "Qwen/Qwen3.5-9B"},
      {"a|b", R"(a\|b)"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"**bold** _it_ `code`", R"(\*\*bold\*\* \_it\_ \`code\`)"},
      {"[link](http://x)", R"(\[link\](http://x))"},
      {"line1\nline2\r\nline3\rend", "line1 line2 line3 end"},
      {R"(back\slash)", R"(back\\slash)"},
      {"# title ~~x~~", R"(\# title \~\~x\~\~)"},
      {"a & b", "a &amp; b"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeMarkdownCell(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tolvex::text
