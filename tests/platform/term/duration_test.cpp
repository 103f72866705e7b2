/*
 * Checks three things about nanosecond counts: their text form, their rounding to whole
 * milliseconds, and the reading of such text back into a count. Tables of input and expected
 * result cover unit boundaries, signs and both ends of the 64-bit range. Two tests also join the
 * functions: random counts are rounded and then printed, and printed counts are parsed again and
 * must give the number they came from.
 */
#include "platform/term/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace tolvex::term {
namespace {

using std::chrono::nanoseconds;
// Nanoseconds in a millisecond and in a second. Half of kMs is exactly 500'000, the farthest that
// rounding may move a value.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kS = 1'000'000'000;
// The magnitude of kMin is one more than kMax, so it cannot be negated in 64 bits. Its printed
// form therefore ends in 808 where that of kMax ends in 807.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(FormatDurationTest, TextForm) {
  struct Case {
    std::int64_t ns;
    std::string want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},
      {1'001, "1.001\u00b5s"},
      {1'500, "1.5\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {kMs, "1ms"},
      {1'234'567, "1.234567ms"},
      {850 * kMs, "850ms"},
      {999'999'999, "999.999999ms"},
      {kS, "1s"},
      {1'234'567'891, "1.234567891s"},
      {1'235 * kMs, "1.235s"},
      {59 * kS + 999'999'999, "59.999999999s"},
      {60 * kS, "1m0s"},
      {61 * kS, "1m1s"},
      {3'599 * kS, "59m59s"},
      {3'600 * kS, "1h0m0s"},
      {3'601 * kS, "1h0m1s"},
      {3'723 * kS + 500 * kMs, "1h2m3.5s"},
      {7'200 * kS, "2h0m0s"},
      {100 * 3'600 * kS, "100h0m0s"},
      {-1, "-1ns"},
      {-1'500, "-1.5\u00b5s"},
      {-850 * kMs, "-850ms"},
      {-60 * kS, "-1m0s"},
      {-(3'723 * kS + 500 * kMs), "-1h2m3.5s"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want) << c.ns;
    // Starting from a non-empty string shows that AppendDuration adds after the existing text
    // instead of replacing it.
    std::string appended = "x";
    AppendDuration(&appended, nanoseconds(c.ns));
    EXPECT_EQ(appended, "x" + c.want) << c.ns;
  }
}

// The remainder below a millisecond decides: 1'234'500'000 is 500'000 past 1'234 ms and goes to
// 1'235 ms. kMax is 775'807 past a whole millisecond, so the nearest one lies beyond the range and
// the input comes back unchanged; results at the ends of the range need not be whole milliseconds.
TEST(RoundToMillisecondTest, NearestWithHalvesAwayFromZero) {
  struct Case {
    std::int64_t ns, want;
  } cases[] = {
      {1'234'500'000, 1'235 * kMs},  // 1.2345 s
      {1'234'400'000, 1'234 * kMs},  // 1.2344 s
      {499'900, 0},                  // 0.4999 ms
      {400'000, 0},                  // 400 µs
      {500'000, kMs},                // exact half
      {1'500'000, 2 * kMs},
      {2'500'000, 3 * kMs},  // a half goes up also from an even count
      {0, 0},
      {850 * kMs, 850 * kMs},
      {-499'999, 0},
      {-500'000, -kMs},
      {-2'500'000, -3 * kMs},
      {-1'234'500'000, -1'235 * kMs},
      {-1'234'400'000, -1'234 * kMs},
      {kMax, kMax},  // rounding up would overflow
      {kMin, kMin},  // rounding down would overflow
      {kMax - 854'775'807, kMax - 854'775'807},
      {kMin + 854'775'808 + 400'000, kMin + 854'775'808},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundToMillisecond(nanoseconds(c.ns)).count(), c.want) << c.ns;
}

// A rounded duration is a whole number of milliseconds, within half a
// millisecond of the input, and so prints with no fraction below one second
// and with at most three fraction digits from one second on.
TEST(RoundToMillisecondTest, RoundedValuesPrintShort) {
  std::mt19937_64 rng(7);
  // About a third of the near values fall below one second in size, which feeds the no-fraction
  // branch; the far ones bring in minutes and hours.
  std::uniform_int_distribution<std::int64_t> near(-3 * kS, 3 * kS);
  std::uniform_int_distribution<std::int64_t> far(-7'200 * kS, 7'200 * kS);
  for (int i = 0; i < 2'000; ++i) {
    const std::int64_t ns = i % 2 == 0 ? near(rng) : far(rng);
    const std::int64_t r = RoundToMillisecond(nanoseconds(ns)).count();
    ASSERT_EQ(r % kMs, 0) << ns;
    ASSERT_LE(std::abs(r - ns), kMs / 2) << ns;
    const std::string text = FormatDuration(nanoseconds(r));
    const std::size_t dot = text.find('.');
    // The branch looks at the rounded value, not the input: 999'600'000 rounds to a full second
    // and belongs to the other side.
    if (std::abs(r) < kS) {
      EXPECT_EQ(dot, std::string::npos) << ns << " -> " << text;
    } else if (dot != std::string::npos) {
      // Subtracting 2 leaves out the dot and the closing "s": "1.235s" has size 6 and its dot at
      // 1, which gives 3 digits.
      EXPECT_LE(text.size() - dot - 2, 3u) << ns << " -> " << text;  // digits before the "s"
    }
  }
}

}  // namespace
}  // namespace tolvex::term

namespace tolvex::term {
namespace {

// Number and unit pairs add up, so "1s500ms" is 1'500'000'000. The INT64_MIN row needs care with
// the sign, because its magnitude does not fit a positive int64_t.
TEST(ParseDurationTest, ReadsEveryUnitAndTheTextForm) {
  using std::chrono::nanoseconds;
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"0s", 0},
      {"-0", 0},
      {"30s", 30'000'000'000},
      {"1500ms", 1'500'000'000},
      {"1m30s", 90'000'000'000},
      {"1.5h", 5'400'000'000'000},
      {"1h2m3.5s", 3'723'500'000'000},
      {"2h0m0s", 7'200'000'000'000},
      {"999ns", 999},
      {"1.5us", 1'500},
      {"1.5µs", 1'500},
      {"1.5μs", 1'500},  // the Greek letter mu
      {"1.234567ms", 1'234'567},
      {".5s", 500'000'000},
      {"5.s", 5'000'000'000},
      {"+2m", 120'000'000'000},
      {"-2m", -120'000'000'000},
      {"1.0000000019s", 1'000'000'001},  // digits past the nanosecond are dropped
      {"1s500ms", 1'500'000'000},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"2562047h47m16.854775807s", INT64_MAX},
  };
  for (const auto& c : cases) {
    ErrorOr<nanoseconds> d = ParseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().message();
    EXPECT_EQ(d.value().count(), c.want) << c.text;
  }
  // What FormatDuration writes reads back as the same count.
  for (int64_t n :
       {int64_t{1}, int64_t{999}, int64_t{1'500}, int64_t{1'234'567}, int64_t{850'000'000},
        int64_t{1'234'567'891}, int64_t{60'000'000'000}, int64_t{3'723'500'000'000},
        int64_t{-7'200'000'000'000}, INT64_MAX, INT64_MIN}) {
    // The round trip can be exact because the text keeps up to nine fraction digits of a second.
    const std::string text = FormatDuration(nanoseconds(n));
    ErrorOr<nanoseconds> d = ParseDuration(text);
    ASSERT_TRUE(d.ok()) << text;
    EXPECT_EQ(d.value().count(), n) << text;
  }
}

// Malformed text and a value too large give different messages but the same error kind. The range
// rows fail at different points: twenty nines do not fit 64 bits even as a number, 2562048h
// overflows once multiplied by its unit, and in 2562047h47m17s each part fits while the sum passes
// the limit of 16.854775807 seconds.
TEST(ParseDurationTest, RefusesWhatIsNoDuration) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "invalid duration \"\""},
      {"30", "invalid duration \"30\""},  // a number needs its unit
      {"s", "invalid duration \"s\""},
      {"1d", "invalid duration \"1d\""},
      {"1 s", "invalid duration \"1 s\""},
      {"1S", "invalid duration \"1S\""},
      {".s", "invalid duration \".s\""},
      {"1..5s", "invalid duration \"1..5s\""},
      {"--1s", "invalid duration \"--1s\""},
      {"-", "invalid duration \"-\""},
      {"1s ", "invalid duration \"1s \""},
      {"9223372036854775808ns", "duration out of range \"9223372036854775808ns\""},
      {"2562048h", "duration out of range \"2562048h\""},
      {"99999999999999999999s", "duration out of range \"99999999999999999999s\""},
      {"2562047h47m17s", "duration out of range \"2562047h47m17s\""},
  };
  for (const auto& c : cases) {
    ErrorOr<std::chrono::nanoseconds> d = ParseDuration(c.text);
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_TRUE(d.error().Is(ErrorKind::kInvalid)) << c.text;
    EXPECT_EQ(d.error().message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tolvex::term
