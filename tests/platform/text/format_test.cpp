/*
 * Checks Sprintf by comparing finished strings. Most tests hand Check a table of rows, each
 * holding a name, the text Sprintf produced and the text expected; the Sprintf calls run while the
 * table is being built, so Check itself only compares. The tables cover padding, integers,
 * floating point, natural forms, quoting, literal text and the markers that stand in for a wrong,
 * missing or surplus argument. The first test instead builds its format strings in a loop, to run
 * both alignments over one set of inputs.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tolvex::text {
namespace {

// One row of a table. Both strings are complete before Check sees them, so a failure shows the
// result but not the format; the name has to identify it.
struct Case {
  std::string name;  // printed when a case fails
  std::string got;
  std::string want;
};

// EXPECT_EQ does not stop the test, so one run reports each wrong row of a table, not just the
// first.
void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Spells out long padding as a number in the expected texts, where a run of 32 blanks could not be
// counted by eye.
std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Widths pad to a count of code points, never bytes, and never cut.
TEST(SprintfTest, WidthsCountCodePointsNotBytes) {
  struct PadCase {
    std::string in;
    std::size_t width;
    // The side that receives the blanks: `right` is the result of "%-5s", `left` that of "%5s".
    std::string right, left;
  } cases[] = {
      {"abc", 5, "abc  ", "  abc"},
      {"通义千问", 6, "通义千问  ", "  通义千问"},
      {"通义千问", 4, "通义千问", "通义千问"},
      {"通义千问", 2, "通义千问", "通义千问"},
      {"", 3, "   ", "   "},
      {"\xff", 2, "\xff ", " \xff"},  // an invalid byte counts as one
      {"ab", 0, "ab", "ab"},
  };
  for (const auto& c : cases) {
    // The width becomes part of the format at run time. For width 0 the formats are "%-0s" and
    // "%0s", and both must leave the text as it is.
    const std::string width = std::to_string(c.width);
    EXPECT_EQ(Sprintf("%-" + width + "s", c.in), c.right) << c.in << " width " << c.width;
    EXPECT_EQ(Sprintf("%" + width + "s", c.in), c.left) << c.in << " width " << c.width;
  }
}

TEST(SprintfTest, TextWidthsCountCodePointsAndNeverCut) {
  // Eight characters, so the 40-wide column needs Spaces(32). In the same row 阿里巴巴 is 4 code
  // points but 12 bytes: a width of 20 adds 16 blanks, where counting bytes would add only 8.
  const std::string id = "qwen-max";
  Check({
      {"table row", Sprintf("%-40s %-15s %-15s %-20s", id, "qwen", "DashScope", "阿里巴巴"),
       id + Spaces(32) + " qwen" + Spaces(11) + " DashScope" + Spaces(6) + " 阿里巴巴" +
           Spaces(16)},
      {"chinese right pad", Sprintf("%-6s|", "通义千问"), "通义千问  |"},
      {"left pad", Sprintf("%10s|", "abc"), Spaces(7) + "abc|"},
      {"chinese left pad", Sprintf("%5s|", "中文"), "   中文|"},
      {"longer than width", Sprintf("%-3s|%3s|", "abcdef", "中文字符串"), "abcdef|中文字符串|"},
  });
}

TEST(SprintfTest, Integers) {
  // The two ends of the 64-bit range. The magnitude of the minimum does not fit in int64, and the
  // unsigned maximum would turn negative if it passed through a signed type.
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::uint64_t umax = std::numeric_limits<std::uint64_t>::max();
  Check({
      {"%2d of 3", Sprintf("%2d", 3), " 3"},
      {"%2d of 12", Sprintf("%2d", 12), "12"},
      {"%2d of 123", Sprintf("%2d", 123), "123"},
      {"%2d of -1", Sprintf("%2d", -1), "-1"},
      {"%-4d", Sprintf("%-4d|", 7), "7   |"},
      {"int64 min", Sprintf("%d", min), "-9223372036854775808"},
      {"uint64 max", Sprintf("%d", umax), "18446744073709551615"},
      {"size_t and short", Sprintf("%d/%d", std::size_t{12}, short{-3}), "12/-3"},
      {"%v of int", Sprintf("%v", 1024), "1024"},
  });
}

// The digit depends on the stored double, not on the decimal in the source. 7.25 is stored exactly
// and ties to the even 7.2, while 2.35 is stored slightly high and gives 2.4. A carry may lengthen
// the number, as 99.95 does. Infinity and NaN print as words whatever the precision.
TEST(SprintfTest, FixedPointRoundsTheExactBinaryValue) {
  Check({
      {"0.7", Sprintf("%.1f", 0.7), "0.7"},
      {"0", Sprintf("%.1f", 0.0), "0.0"},
      // 2.25 is exact, a true tie: printf rounds it to the even digit.
      {"2.25", Sprintf("%.1f", 2.25), "2.2"},
      {"0.25", Sprintf("%.1f", 0.25), "0.2"},
      // These are not ties in binary: 0.05 is slightly above, 0.35 and 1.45 below.
      {"0.05", Sprintf("%.1f", 0.05), "0.1"},
      {"0.35", Sprintf("%.1f", 0.35), "0.3"},
      {"1.45", Sprintf("%.1f", 1.45), "1.4"},
      {"2.35", Sprintf("%.1f", 2.35), "2.4"},
      {"carry", Sprintf("%.1f", 99.95), "100.0"},
      {"negative", Sprintf("%.1f", -0.06), "-0.1"},
      {"default precision", Sprintf("%f", 3.14159265), "3.141593"},
      {"no fraction", Sprintf("%.0f %.0f", 2.5, 3.5), "2 4"},
      {"width", Sprintf("%6.1f|", 7.25), "   7.2|"},
      {"left-aligned width", Sprintf("%-6.1f|", 7.25), "7.2   |"},
      {"float", Sprintf("%.1f", 0.7f), "0.7"},
      {"infinity", Sprintf("%.1f", std::numeric_limits<double>::infinity()), "+Inf"},
      {"nan", Sprintf("%f", std::numeric_limits<double>::quiet_NaN()), "NaN"},
  });
}

// %v picks the form from the value: a double gets the shortest digits that identify it, in
// exponent form for 1e6 and 1e-5 but fixed for 123456.5 and 0.0001. The sign of negative zero
// survives, an Error prints its message, and a null char pointer prints as nothing.
TEST(SprintfTest, NaturalFormOfValues) {
  Check({
      {"shortest double", Sprintf("%v", 0.7), "0.7"},
      {"double exponent", Sprintf("%v %v", 1e6, 1e-5), "1e+06 1e-05"},
      {"double fixed", Sprintf("%v %v", 123456.5, 0.0001), "123456.5 0.0001"},
      {"zero", Sprintf("%v", 0.0), "0"},
      {"negative zero", Sprintf("%v %.1f", -0.0, -0.0), "-0 -0.0"},
      {"error", Sprintf("%v", Error::Io("连接失败: refused")), "连接失败: refused"},
      {"error with %s", Sprintf("保存结果失败: %s", Error::Io("open x: denied")),
       "保存结果失败: open x: denied"},
      {"string kinds",
       Sprintf("%s %s %s %s", std::string("a"), std::string_view("b"), "c",
               static_cast<const char*>("d")),
       "a b c d"},
      {"null char pointer", Sprintf("[%s]", static_cast<const char*>(nullptr)), "[]"},
  });
}

// %q escapes first and pads afterwards: "ab" with its quotes is 4 characters, so a width of 6 adds
// two blanks.
TEST(SprintfTest, QuotesTexts) {
  Check({
      {"plain", Sprintf("%q", "lst"), "\"lst\""},
      {"escapes", Sprintf("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {"chinese kept", Sprintf("unknown command %q", "列表"), "unknown command \"列表\""},
      {"error quoted", Sprintf("%q", Error::Io("x\ty")), "\"x\\ty\""},
      {"width counts the quotes", Sprintf("%-6q|", "ab"), "\"ab\"  |"},
  });
}

// A bad directive leaves a marker and formatting goes on. A wrong type or precision still uses up
// its argument, so the next directive gets the next one. With "%+d" the marker ends at the plus
// sign and the "d" is left over as plain text. A trailing "%" takes no argument, which is why the
// 1 is then reported as extra.
TEST(SprintfTest, MismatchesShowAMarker) {
  Check({
      {"%d of text", Sprintf("%d", "x"), "%!d(string=x)"},
      {"%s of int", Sprintf("%s", 5), "%!s(int=5)"},
      {"%f of int", Sprintf("%f", 1), "%!f(int=1)"},
      {"%d of double", Sprintf("%d", 0.5), "%!d(float64=0.5)"},
      {"%q of int", Sprintf("%q", 3), "%!q(int=3)"},
      {"%d of error", Sprintf("%d", Error::Io("x")), "%!d(error=x)"},
      {"precision on text", Sprintf("%.2s|%s", "中文字", "y"), "%!s(BADPREC)|y"},
      {"flag other than minus", Sprintf("%+d", 5), "%!+(int=5)d"},
      {"unknown verb", Sprintf("%z", 1), "%!z(int=1)"},
      {"missing", Sprintf("%s and %d", "a"), "a and %!d(MISSING)"},
      {"extra", Sprintf("%s", "a", 2, "b"), "a%!(EXTRA int=2, string=b)"},
      {"no verb", Sprintf("100%", 1), "100%!(NOVERB)%!(EXTRA int=1)"},
      {"next args still used", Sprintf("%d %s", "x", "y"), "%!d(string=x) y"},
  });
}

// "%%" must not consume an argument: in "%d%% of %d" the 4 has to reach the second %d.
TEST(SprintfTest, LiteralsAndPercent) {
  Check({
      {"no directives", Sprintf("纯文本"), "纯文本"},
      {"percent", Sprintf("100%%"), "100%"},
      {"percent takes no arg", Sprintf("%d%% of %d", 3, 4), "3% of 4"},
      {"empty", Sprintf(""), ""},
      {"chinese around verbs", Sprintf("【%s】(%s/%s) %s", "m", "p", "c", "850ms"),
       "【m】(p/c) 850ms"},
  });
}

}  // namespace
}  // namespace tolvex::text
