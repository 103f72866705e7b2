/*
 * Checks the JSON reader, which needs a single object at the top level and turns it into a config
 * map with typed values. Keys are lower-cased at every depth tested, including objects inside a
 * list.
 */
#include "platform/config/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

TEST(JsonReaderTest, ReadsKindsAndLowerCasesNestedKeys) {
  ErrorOr<Map> m = ParseJson(
      R"({"API-Key": "sk-1", "Verbose": true, "Port": 4000, "Ratio": 1.5, "Big": 1e21,
          "None": null, "List": [{"Name": "x"}], "Outer": {"Inner": {"DEEP": -2}}})");
  ASSERT_TRUE(m.ok()) << m.error().message();
  const Map& top = m.value();
  EXPECT_EQ(top.Find("api-key")->text, "sk-1");
  EXPECT_TRUE(top.Find("verbose")->boolean);
  EXPECT_EQ(top.Find("port")->kind, Kind::kInt);
  EXPECT_EQ(top.Find("port")->integer, 4000);
  EXPECT_EQ(top.Find("ratio")->kind, Kind::kFloat);
  // ToText writes large floats without an exponent, so 1e21 becomes a 1 followed by 21 zeros.
  EXPECT_EQ(ToText(*top.Find("big")), "1000000000000000000000");
  EXPECT_EQ(top.Find("none")->kind, Kind::kNull);
  EXPECT_EQ(top.Find("list")->list[0].map.begin()->first, "name");
  const Value* inner = top.Find("outer")->map.Find("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->map.begin()->first, "deep");
  EXPECT_EQ(inner->map.Find("deep")->integer, -2);
}

// The spelling decides the kind: 1.0 and 1E2 are floats although their values are whole.
// 9223372036854775808 is one past the largest 64-bit integer, so it falls back to a float, and its
// shortest digits are padded with zeros to 9223372036854776000.
TEST(JsonReaderTest, NumbersByTheirLiteral) {
  struct Case {
    std::string in;
    Kind kind;
    std::string text;
  } cases[] = {
      {"0", Kind::kInt, "0"},
      {"-0", Kind::kInt, "0"},
      {"10", Kind::kInt, "10"},
      {"1.0", Kind::kFloat, "1"},
      {"1E2", Kind::kFloat, "100"},
      {"9223372036854775807", Kind::kInt, "9223372036854775807"},
      {"9223372036854775808", Kind::kFloat, "9223372036854776000"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseJson("{\"n\": " + c.in + "}");
    ASSERT_TRUE(m.ok()) << c.in << ": " << m.error().message();
    EXPECT_EQ(m.value().Find("n")->kind, c.kind) << c.in;
    EXPECT_EQ(ToText(*m.value().Find("n")), c.text) << c.in;
  }
}

// The yaml row shows that there is no fallback to a laxer format. Rows carry a name because the
// input of the deep row is too long to print usefully.
TEST(JsonReaderTest, MalformedInputFails) {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"empty", ""},
      {"array top level", "[1, 2]"},
      {"string top level", "\"x\""},
      {"trailing text", "{\"a\": 1} x"},
      {"second value", "{\"a\": 1}{}"},
      {"trailing comma", "{\"a\": 1,}"},
      {"yaml", "a: 1\n"},
      {"deep", "{\"a\": " + std::string(1000, '[') + std::string(1000, ']') + "}"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseJson(c.in).ok()) << c.name;
}

}  // namespace
}  // namespace tolvex::config
