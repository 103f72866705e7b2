/*
 * Pins down the parsers that turn command-line text into a bool, an integer or a double, and the
 * formatter that turns a double back into text. The parse tests walk tables of inputs and check
 * either the value or the whole error message, which is built from the parser's name, the quoted
 * input and a reason. A success or failure is asserted before the value or message is read,
 * because ErrorOr holds one or the other.
 */
#include "platform/cli/value_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvex::cli {
namespace {

// The match is exact and takes no trimming: "true " fails, and so does a mixed case such as "tRUE"
// although "TRUE" and "True" pass.
TEST(ParseBoolTest, AcceptsExactlyTheTwelveSpellings) {
  struct Case {
    std::string in;
    bool want;
  } ok[] = {{"1", true},    {"t", true},      {"T", true},      {"TRUE", true},
            {"true", true}, {"True", true},   {"0", false},     {"f", false},
            {"F", false},   {"FALSE", false}, {"false", false}, {"False", false}};
  for (const auto& c : ok) {
    ErrorOr<bool> r = ParseBool(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value(), c.want) << c.in;
  }
  for (std::string bad : {"", "yes", "on", "tRUE", "2", " true", "true "}) {
    ErrorOr<bool> r = ParseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message(), "strconv.ParseBool: parsing \"" + bad + "\": invalid syntax");
  }
}

// The prefix picks the base: 0x1F is 16 + 15 = 31, and both 0o17 and a bare leading zero, 017, are
// 8 + 7 = 15. An underscore may stand between digits or right after the prefix. The minimum has no
// positive counterpart in 64 bits, so the range check has to take the sign into account.
TEST(ParseInt64Test, ReadsProgramLiteralNotation) {
  struct Case {
    std::string in;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    ErrorOr<std::int64_t> r = ParseInt64(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << c.in;
  }
}

// 08 fails because its leading zero selects octal, which has no digit 8. Well-formed numbers one
// step past either end of the range give a different reason from malformed ones.
TEST(ParseInt64Test, RejectsWithTheParsersMessage) {
  struct Case {
    std::string in, why;
  } cases[] = {
      {"", "invalid syntax"},
      {"abc", "invalid syntax"},
      {"12a", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {"-", "invalid syntax"},
      {"+-1", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"99999999999999999999999", "value out of range"},
  };
  for (const auto& c : cases) {
    ErrorOr<std::int64_t> r = ParseInt64(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().message(), "strconv.ParseInt: parsing \"" + c.in + "\": " + c.why);
  }
}

// A hexadecimal float scales by a power of two: 0x1.8P1 is 1.5 * 2 = 3. Underflow is not an error,
// so 1e-400 becomes 0, whereas 1e400 is rejected in the next test.
TEST(ParseFloat64Test, ReadsDecimalHexAndSpecialForms) {
  struct Case {
    std::string in;
    double want;
  } cases[] = {
      {"0.7", 0.7},       {"-2", -2},     {"+.5", 0.5},        {"5.", 5},
      {"1e3", 1000},      {"1E-2", 0.01}, {"1_000.5", 1000.5}, {"0x1p-2", 0.25},
      {"0x1.8P1", 3},     {"1e-400", 0},  {"inf", HUGE_VAL},   {"-Infinity", -HUGE_VAL},
      {"+INF", HUGE_VAL},
  };
  for (const auto& c : cases) {
    ErrorOr<double> r = ParseFloat64(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << c.in;
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table above.
  ErrorOr<double> nan = ParseFloat64("NaN");
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(nan.value()));
}

// 0x10 fails here though it is a valid integer, since a hexadecimal float needs a p exponent. A
// sign is allowed before inf but not before nan.
TEST(ParseFloat64Test, RejectsWithTheParsersMessage) {
  struct Case {
    std::string in, why;
  } cases[] = {
      {"", "invalid syntax"},           {"abc", "invalid syntax"},  {".", "invalid syntax"},
      {"1e", "invalid syntax"},         {"1e+", "invalid syntax"},  {"0x10", "invalid syntax"},
      {"1.2.3", "invalid syntax"},      {"1_.5", "invalid syntax"}, {"+nan", "invalid syntax"},
      {"0.7 ", "invalid syntax"},       {"1,5", "invalid syntax"},  {"1e400", "value out of range"},
      {"-1e400", "value out of range"},
  };
  for (const auto& c : cases) {
    ErrorOr<double> r = ParseFloat64(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().message(), "strconv.ParseFloat: parsing \"" + c.in + "\": " + c.why);
  }
}

// The quote and the newline come out as two-character escapes, which keeps the message on one
// line.
TEST(ParseErrorsTest, QuoteTheInputWithEscapes) {
  EXPECT_EQ(ParseInt64("a\"b\n").error().message(),
            "strconv.ParseInt: parsing \"a\\\"b\\n\": invalid syntax");
}

// Plain notation holds from 0.0001 up to 100000 in these rows, and 1e-5 and 1e6 switch to an
// exponent of at least two digits. The digits are the fewest that read back as the same double, so
// 0.1 + 0.2 needs seventeen.
TEST(FormatFloatTest, UsesShortestFormWithExponentOutsideSixDigits) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {{0.7, "0.7"},       {2, "2"},
               {100000, "100000"}, {1e6, "1e+06"},
               {0.0001, "0.0001"}, {1e-5, "1e-05"},
               {1e-7, "1e-07"},    {1e21, "1e+21"},
               {-1.5, "-1.5"},     {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tolvex::cli
