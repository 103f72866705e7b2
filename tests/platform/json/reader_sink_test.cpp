// Parse with a member-element sink: which elements are handed over, in what
// order and with which member, what stays in the result, and that errors are
// exactly those of the plain Parse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace tolvex::json {
namespace {

// The default Writer style drops the input's spacing, so handed-over elements and the remaining
// result can both be compared as plain strings.
std::string Compact(const Value& v) {
  Writer w;
  w.Value(v);
  return w.str();
}

// Each handed-over element as "member:key:json".
struct Sunk {
  std::vector<std::string> calls;
  // The lambda captures this, so the Sunk has to stay in place until Parse returns. Key and
  // element are turned into an owned string inside the call, and nothing refers to them
  // afterwards.
  MemberElementSink sink() {
    return [this](std::size_t member, std::string_view key, Value&& element) {
      calls.push_back(std::to_string(member) + ":" + std::string(key) + ":" + Compact(element));
    };
  }
};

TEST(ReaderSinkTest, HandsOverElementsOfArraysDirectlyInTheTopLevelObject) {
  // The member number is a zero-based position among all members, not just the arrays: in the
  // first case "object" is 0, so "data" arrives as 1. In the second, "b" takes 1 although its
  // inner array is not handed over, so the repeated "a" is 2.
  struct Case {
    std::string in;
    std::vector<std::string> calls;
    std::string rest;  // the parsed result, compact
  } cases[] = {
      {R"({"object":"list","data":[{"id":"a"},{"id":"b","x":[1,{"y":2}]}]})",
       {R"(1:data:{"id":"a"})", R"(1:data:{"id":"b","x":[1,{"y":2}]})"},
       R"({"object":"list","data":[]})"},
      // Repeated keys are told apart by position; deeper arrays stay whole.
      {R"({"a":[1,2],"b":{"c":[3]},"a":[[4],[]],"d":[]})",
       {"0:a:1", "0:a:2", "2:a:[4]", "2:a:[]"},
       R"({"a":[],"b":{"c":[3]},"a":[],"d":[]})"},
      {R"({ "d" : [ {} , [ ] , null , "s" ] , "n" : 5 })",
       {"0:d:{}", "0:d:[]", "0:d:null", "0:d:\"s\""},
       R"({"d":[],"n":5})"},
      {R"([[1],[2]])", {}, R"([[1],[2]])"},
      {R"({"o":{"p":[1]}})", {}, R"({"o":{"p":[1]}})"},
      {R"("text")", {}, R"("text")"},
      {R"({"k":[1]} [2])", {"0:k:1"}, R"({"k":[]})"},  // the first value only
  };
  for (const auto& c : cases) {
    Sunk s;
    const Result<Value> r = Parse(c.in, ParseMode::kFirstValue, s.sink());
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(s.calls, c.calls) << c.in;
    // An array whose elements were handed over stays in the result as an empty array at its old
    // position.
    EXPECT_EQ(Compact(r.value()), c.rest) << c.in;
  }
}

TEST(ReaderSinkTest, ErrorsAreThoseOfPlainParse) {
  struct Case {
    std::string in;
    ParseMode mode;
    // An element is handed over as soon as it is complete and is not taken back if the parse fails
    // later. In [1 2] the 1 has gone out before the 2 is rejected, while a bad escape or literal
    // inside the first element gives 0.
    std::size_t handed_before_error;
  } cases[] = {
      {R"({"data":[{"id":"a"},{"id":}]})", ParseMode::kFirstValue, 1},
      {R"({"data":[{"id":"a"},)", ParseMode::kFirstValue, 1},
      {R"({"data":[1 2]})", ParseMode::kFirstValue, 1},
      {R"({"data":[1],"x"})", ParseMode::kFirstValue, 1},
      {R"({"data":[1]} x)", ParseMode::kWholeInput, 1},
      {R"({"data":["\x"]})", ParseMode::kFirstValue, 0},
      {R"({"data":[tru]})", ParseMode::kFirstValue, 0},
      {"", ParseMode::kFirstValue, 0},
      {"  ", ParseMode::kWholeInput, 0},
  };
  for (const auto& c : cases) {
    Sunk s;
    const Result<Value> with = Parse(c.in, c.mode, s.sink());
    // The plain parse of the same text and mode supplies the expected message.
    const Result<Value> plain = Parse(c.in, c.mode);
    ASSERT_FALSE(plain.ok()) << c.in;
    ASSERT_FALSE(with.ok()) << c.in;
    EXPECT_EQ(with.error().message(), plain.error().message()) << c.in;
    EXPECT_EQ(s.calls.size(), c.handed_before_error) << c.in;
  }
}

TEST(ReaderSinkTest, LongListsArriveWholeAndInOrder) {
  std::string in = R"({"data":[)";
  for (int i = 0; i < 5000; ++i)
    in += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + "\"}";
  in += "]}";
  std::vector<std::string> ids;
  const Result<Value> r =
      Parse(in, ParseMode::kFirstValue, [&](std::size_t, std::string_view, Value&& e) {
        // The sink gets an rvalue and may move parts out of it; here the text of the first member
        // is taken.
        ids.push_back(std::move(e.members.at(0).second.text));
      });
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Stops the test here on a wrong count, because the loop below indexes ids up to 4999.
  ASSERT_EQ(ids.size(), 5000u);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(ids[i], "m" + std::to_string(i));
}

}  // namespace
}  // namespace tolvex::json
