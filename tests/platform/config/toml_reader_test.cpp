#include "platform/config/toml_reader.h"

#include <gtest/gtest.h>

#include "platform/text/unicode.h"

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

TEST(TomlReaderTest, ReadsKindsAndLowerCasesNestedKeys) {
  ErrorOr<Map> m = ParseToml(
      "API-Key = \"sk-1\"\n"
      "Verbose = true\n"
      "Port = 4000\n"
      "Ratio = 1.5\n"
      "When = 1979-05-27T07:32:00Z\n"
      "Tags = [\"a\", 2]\n"
      "[Server]\n"
      "Base-URL = \"http://127.0.0.1:4000\"\n"
      "[Server.Limits]\n"
      "Max = 3\n"
      "[[Items]]\n"
      "Name = \"x\"\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  const Map& top = m.value();
  EXPECT_EQ(top.Find("api-key")->text, "sk-1");
  EXPECT_EQ(top.Find("verbose")->kind, Kind::kBool);
  EXPECT_EQ(top.Find("port")->integer, 4000);
  EXPECT_EQ(top.Find("ratio")->number, 1.5);
  EXPECT_EQ(top.Find("when")->text, "1979-05-27T07:32:00Z");
  ASSERT_EQ(top.Find("tags")->list.size(), 2u);
  EXPECT_EQ(top.Find("tags")->list[1].integer, 2);
  for (const auto& [key, v] : top) EXPECT_EQ(key, text::ToLower(key)) << key;
  const Value* server = top.Find("server");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->map.begin()->first, "base-url");
  EXPECT_EQ(server->map.Find("limits")->map.begin()->first, "max");
  const Value* items = top.Find("items");
  ASSERT_EQ(items->kind, Kind::kList);
  EXPECT_EQ(items->list[0].map.begin()->first, "name");
}

TEST(TomlReaderTest, MalformedInputFails) {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"bare value", "key = value\n"},
      {"missing value", "key =\n"},
      {"duplicate key", "a = 1\na = 2\n"},
      {"unclosed table", "[server\n"},
      {"unclosed string", "a = \"open\n"},
      {"deep inline arrays", "a = " + std::string(1000, '[') + std::string(1000, ']') + "\n"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseToml(c.in);
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_NE(m.error().message().find("line"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::config
