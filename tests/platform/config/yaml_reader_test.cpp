#include "platform/config/yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

// The value under key "v" of the one-line document "v: <scalar>".
ErrorOr<Value> ScalarValue(const std::string& scalar) {
  ErrorOr<Map> m = ParseYaml("v: " + scalar + "\n");
  if (!m.ok()) return m.error();
  const Value* v = m.value().Find("v");
  if (v == nullptr) return Error::Invalid("no key v");
  return *v;
}

TEST(YamlReaderTest, CoreSchemaScalars) {
  struct Case {
    std::string in;
    Kind kind;
    std::string text;  // ToText of the value
  } cases[] = {
      {"true", Kind::kBool, "true"},
      {"True", Kind::kBool, "true"},
      {"TRUE", Kind::kBool, "true"},
      {"False", Kind::kBool, "false"},
      {"yes", Kind::kString, "yes"},
      {"on", Kind::kString, "on"},
      {"No", Kind::kString, "No"},
      {"tRue", Kind::kString, "tRue"},
      {"'true'", Kind::kString, "true"},
      {"\"false\"", Kind::kString, "false"},
      {"null", Kind::kNull, ""},
      {"~", Kind::kNull, ""},
      {"NULL", Kind::kNull, ""},
      {"", Kind::kNull, ""},
      {"nUll", Kind::kString, "nUll"},
      {"'~'", Kind::kString, "~"},
      {"42", Kind::kInt, "42"},
      {"-7", Kind::kInt, "-7"},
      {"+7", Kind::kInt, "7"},
      {"0x1F", Kind::kInt, "31"},
      {"0o17", Kind::kInt, "15"},
      {"0o18", Kind::kString, "0o18"},
      {"0xG1", Kind::kString, "0xG1"},
      {"0b101", Kind::kString, "0b101"},
      {"1_000", Kind::kString, "1_000"},
      {"'42'", Kind::kString, "42"},
      {"1.5", Kind::kFloat, "1.5"},
      {"-.5", Kind::kFloat, "-0.5"},
      {"1e21", Kind::kFloat, "1000000000000000000000"},
      {"2.", Kind::kFloat, "2"},
      {"6.02E+3", Kind::kFloat, "6020"},
      {".inf", Kind::kFloat, "+Inf"},
      {"-.Inf", Kind::kFloat, "-Inf"},
      {".NaN", Kind::kFloat, "NaN"},
      {".nAn", Kind::kString, ".nAn"},
      {"1.2.3", Kind::kString, "1.2.3"},
      {"http://127.0.0.1:4000", Kind::kString, "http://127.0.0.1:4000"},
      {"!!str 12", Kind::kString, "12"},
      {"!!float 3", Kind::kFloat, "3"},
      {"!custom 12", Kind::kString, "12"},
      {"|\n  block\n", Kind::kString, "block\n"},
  };
  for (const auto& c : cases) {
    ErrorOr<Value> v = ScalarValue(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().message();
    EXPECT_EQ(v.value().kind, c.kind) << c.in;
    EXPECT_EQ(ToText(v.value()), c.text) << c.in;
  }
}

TEST(YamlReaderTest, WrongFormUnderCoreTagFails) {
  for (const char* in : {"!!int abc", "!!bool yes", "!!float x1", "!!null 0"}) {
    EXPECT_FALSE(ScalarValue(in).ok()) << in;
  }
}

TEST(YamlReaderTest, NestedKeysLowerCasedAtEveryLevel) {
  ErrorOr<Map> m = ParseYaml(
      "API-Key: sk-1\n"
      "Outer:\n"
      "  Inner:\n"
      "    DEEP: 1\n"
      "  List:\n"
      "    - Name: x\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  ASSERT_NE(m.value().Find("api-key"), nullptr);
  EXPECT_EQ(m.value().begin()->first, "api-key");
  const Value* outer = m.value().Find("outer");
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->kind, Kind::kMap);
  EXPECT_EQ(outer->map.begin()->first, "inner");
  const Value* inner = outer->map.Find("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->map.begin()->first, "deep");
  const Value* list = outer->map.Find("list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->kind, Kind::kList);
  ASSERT_EQ(list->list.size(), 1u);
  EXPECT_EQ(list->list[0].map.begin()->first, "name");
}

TEST(YamlReaderTest, EmptyDocumentsAreEmptyMaps) {
  for (const char* in : {"", "# only a comment\n", "---\n", "\n\n"}) {
    ErrorOr<Map> m = ParseYaml(in);
    ASSERT_TRUE(m.ok()) << in << ": " << m.error().message();
    EXPECT_TRUE(m.value().empty()) << in;
  }
}

TEST(YamlReaderTest, MalformedInputFails) {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"two documents", "---\na: 1\n---\nb: 2\n"},
      {"scalar top level", "just text\n"},
      {"list top level", "- a\n- b\n"},
      {"unclosed flow", "a: [1, 2\n"},
      {"bad indentation", "a:\n  b: 1\n c: 2\n"},
      {"tab indentation", "a:\n\tb: 1\n"},
      {"sequence key", "? [x]\n: y\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseYaml(c.in).ok()) << c.name;
}

TEST(YamlReaderTest, DeepNestingFailsWithoutCrash) {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"flow lists", "a: " + std::string(1000, '[') + std::string(1000, ']') + "\n"},
      {"flow maps", "a: " + std::string(1000, '{') + std::string(1000, '}') + "\n"},
      {"unclosed", "a: " + std::string(100000, '[') + "\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseYaml(c.in).ok()) << c.name;
  std::string block;
  for (int i = 0; i < 1000; ++i) block += std::string(i, ' ') + "k:\n";
  EXPECT_FALSE(ParseYaml(block).ok()) << "block maps";
}

TEST(YamlReaderTest, ModerateNestingIsRead) {
  std::string in = "a: " + std::string(50, '[') + "1" + std::string(50, ']') + "\n";
  ErrorOr<Map> m = ParseYaml(in);
  ASSERT_TRUE(m.ok()) << m.error().message();
  const Value* v = m.value().Find("a");
  int depth = 0;
  while (v->kind == Kind::kList) {
    ASSERT_EQ(v->list.size(), 1u);
    v = &v->list[0];
    ++depth;
  }
  EXPECT_EQ(depth, 50);
  EXPECT_EQ(v->integer, 1);
}

TEST(YamlReaderTest, AliasesExpandButBombsAndCyclesFail) {
  ErrorOr<Map> ok = ParseYaml("base: &b {url: x}\ncopy: *b\n");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  ASSERT_NE(ok.value().Find("copy"), nullptr);
  EXPECT_EQ(ok.value().Find("copy")->map.Find("url")->text, "x");

  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) bomb += (j ? ", " : "") + prev;
    bomb += "]\n";
  }
  EXPECT_FALSE(ParseYaml(bomb).ok());
  EXPECT_FALSE(ParseYaml("a: &x [*x]\n").ok());
}

TEST(YamlReaderTest, CaseVariantKeysMergeLaterWins) {
  ErrorOr<Map> m = ParseYaml("API-KEY: first\napi-key: second\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m.value().size(), 1u);
  EXPECT_EQ(m.value().Find("api-key")->text, "second");
}

}  // namespace
}  // namespace tolvex::config
