// Durations and optional members, written and read back through one table.
#include "platform/json/table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/json/pull_reader.h"
#include "platform/json/writer.h"

namespace tolvex::json {
namespace {

using std::chrono::nanoseconds;

// Pairs a plain string and a plain duration with optionals of four types, so one record covers
// required and absent members alike. Durations appear in JSON as a bare integer count of
// nanoseconds.
struct Timed {
  std::string name;
  nanoseconds took{};
  std::optional<std::string> note;
  std::optional<int64_t> code;
  std::optional<bool> retried;
  std::optional<nanoseconds> first;
};

// Members are written in the order of this array, and the strings are their JSON keys.
constexpr Field kTimedFields[] = {
    Member<&Timed::name>("name"),       Member<&Timed::took>("took"),
    Member<&Timed::note>("note"),       Member<&Timed::code>("code"),
    Member<&Timed::retried>("retried"), Member<&Timed::first>("first"),
};
constexpr Table kTimedTable{"timed", kTimedFields};

std::string Written(const Timed& t) {
  Writer w;
  WriteRecord(w, kTimedTable, &t);
  EXPECT_TRUE(w.error().ok());
  return w.str();
}

TEST(TableTest, AbsentOptionalsAreLeftOutAndPresentOnesWrittenEvenWhenEmpty) {
  // Presence, not value, decides whether an optional is written. The {} entries hold nothing and
  // their keys are left out, while "", 0, false and zero nanoseconds in the second case are
  // present and each gets its key.
  struct Case {
    Timed in;
    std::string want;
  } cases[] = {
      {{"a", nanoseconds(1500), {}, {}, {}, {}}, R"({"name":"a","took":1500})"},
      {{"", nanoseconds(-3), "", 0, false, nanoseconds(0)},
       R"({"name":"","took":-3,"note":"","code":0,"retried":false,"first":0})"},
      {{"b", nanoseconds(0), "x\n", {}, true, nanoseconds(INT64_MAX)},
       R"({"name":"b","took":0,"note":"x\n","retried":true,"first":9223372036854775807})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.in), c.want) << c.want;
}

TEST(TableTest, ReadsBackWhatItWrites) {
  const Timed in{"m", nanoseconds(42), "n", -7, true, nanoseconds(9)};
  Timed out;
  // The text from Written is a temporary that lives until the end of this statement, so the reader
  // has to be created and finished within it.
  ASSERT_TRUE(PullReader(Written(in)).Read(kTimedTable, &out, ParseMode::kWholeInput).ok());
  EXPECT_EQ(out.name, "m");
  EXPECT_EQ(out.took, nanoseconds(42));
  EXPECT_EQ(out.note, "n");
  EXPECT_EQ(out.code, -7);
  EXPECT_EQ(out.retried, true);
  EXPECT_EQ(out.first, nanoseconds(9));
}

TEST(TableTest, NullMakesAnOptionalAbsentAndMissingLeavesIt) {
  // Starts from a filled record so that the two cases can be told apart: null clears note and
  // code, while name, retried and first are not in the text and keep their old values.
  Timed out{"keep", nanoseconds(1), "old", 5, true, nanoseconds(2)};
  const std::string text = R"({"note":null,"code":null,"took":7})";
  ASSERT_TRUE(PullReader(text).Read(kTimedTable, &out, ParseMode::kWholeInput).ok());
  EXPECT_EQ(out.name, "keep");
  EXPECT_EQ(out.took, nanoseconds(7));
  EXPECT_FALSE(out.note.has_value());
  EXPECT_FALSE(out.code.has_value());
  EXPECT_EQ(out.retried, true);
  EXPECT_EQ(out.first, nanoseconds(2));
}

TEST(TableTest, RefusedValuesLeaveTheMemberAsItWas) {
  // A duration takes only an integer that fits int64, so 1.5, 5.0, a string and INT64_MAX + 1 are
  // all refused. Where two members are refused, the error names the first one.
  struct Case {
    std::string text, error;
    bool first_present;  // before and after the read
  } cases[] = {
      {R"({"took":1.5,"first":5.0})", "number 1.5 into field \"took\"", false},
      {R"({"took":"1","first":"1"})", "string into field \"took\"", false},
      {R"({"took":9223372036854775808})", "number 9223372036854775808 into field \"took\"", true},
      {R"({"first":[1]})", "array into field \"first\"", true},
  };
  for (const auto& c : cases) {
    Timed out;
    // 11 and 12 are markers that none of the inputs contain, so a partial write would show.
    out.took = nanoseconds(11);
    if (c.first_present) out.first = nanoseconds(12);
    const Error err = PullReader(c.text).Read(kTimedTable, &out, ParseMode::kWholeInput);
    EXPECT_EQ(err.message(), "json: cannot unmarshal " + c.error + " of type int64") << c.text;
    EXPECT_EQ(out.took, nanoseconds(11)) << c.text;
    // A refused value must not bring an absent optional into being either.
    EXPECT_EQ(out.first.has_value(), c.first_present) << c.text;
    if (c.first_present) {
      EXPECT_EQ(out.first, nanoseconds(12)) << c.text;
    }
  }
}

}  // namespace
}  // namespace tolvex::json
