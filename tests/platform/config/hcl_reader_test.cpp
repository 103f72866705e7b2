/*
 * Checks the HCL reader, which accepts attributes with literal values and turns them into a config
 * map with lower-cased keys, nested objects included. Blocks, references, calls, operators,
 * templates and heredocs are refused with an error that names a line.
 */
#include "platform/config/hcl_reader.h"

#include <gtest/gtest.h>

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

// Object items may use = or : and may be parted by a comma or a newline, and a list may end in a
// comma. The ratio -1.5e1 is exactly -15, so it can be compared without a tolerance.
TEST(HclReaderTest, ReadsAttributes) {
  ErrorOr<Map> m = ParseHcl(
      "# comment\n"
      "API-Key = \"sk-1\" // trailing comment\n"
      "/* block\n comment */\n"
      "verbose = true\n"
      "port    = 4000\n"
      "ratio   = -1.5e1\n"
      "nothing = null\n"
      "tags = [\n"
      "  \"a\",\n"
      "  2,\n"
      "]\n"
      "Server = { Base-URL = \"http://127.0.0.1:4000\", \"Quoted Key\": 1\n"
      "  Nested = { DEEP = false } }\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  const Map& top = m.value();
  EXPECT_EQ(top.Find("api-key")->text, "sk-1");
  EXPECT_EQ(top.begin()->first, "api-key");
  EXPECT_EQ(top.Find("verbose")->kind, Kind::kBool);
  EXPECT_EQ(top.Find("port")->integer, 4000);
  EXPECT_EQ(top.Find("ratio")->number, -15);
  EXPECT_EQ(top.Find("nothing")->kind, Kind::kNull);
  ASSERT_EQ(top.Find("tags")->list.size(), 2u);
  const Value* server = top.Find("server");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->map.begin()->first, "base-url");
  EXPECT_NE(server->map.Find("quoted key"), nullptr);
  EXPECT_EQ(server->map.Find("nested")->map.begin()->first, "deep");
}

TEST(HclReaderTest, Strings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\"plain\"", "plain"},
      {"\"\\n\\t\\\"\\\\\"", "\n\t\"\\"},
      {"\"\\u4f60\\U0001F600\"", "你\xF0\x9F\x98\x80"},
      {"\"$${literal} %%{x}\"", "${literal} %{x}"},
      {"\"cost $5 100%\"", "cost $5 100%"},
      {"\"# not a comment\"", "# not a comment"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseHcl("k = " + c.in + "\n");
    ASSERT_TRUE(m.ok()) << c.in << ": " << m.error().message();
    EXPECT_EQ(m.value().Find("k")->text, c.want) << c.in;
  }
}

TEST(HclReaderTest, UnsupportedOrMalformedInputFails) {
  struct Case {
    std::string in, where;
  } cases[] = {
      {"a = 1\nblock {\n}\n", "line 2"},
      {"resource \"x\" {\n}\n", "line 1"},
      {"a = var.x\n", "line 1"},
      {"a = max(1, 2)\n", "line 1"},
      {"a = 1 + 2\n", "line 1"},
      {"a = \"${var.x}\"\n", "line 1"},
      {"a = \"%{if x}\"\n", "line 1"},
      {"a = <<EOF\nx\nEOF\n", "line 1"},
      {"a =\n", "line 1"},
      {"a = 1 b = 2\n", "line 1"},
      {"a = \"open\n", "line 1"},
      {"a = \"\\q\"\n", "line 1"},
      {"a = [1, 2\n", "line 2"},
      {"a = 1.\n", "line 1"},
      {"a = 12abc\n", "line 1"},
      {"/* open\n", "line 1"},
      {"a = " + std::string(1000, '[') + std::string(1000, ']') + "\n", "line 1"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseHcl(c.in);
    ASSERT_FALSE(m.ok()) << c.in;
    EXPECT_NE(m.error().message().find(c.where), std::string::npos) << c.in << m.error().message();
  }
}

// Text with no attributes is valid and gives an empty map, unlike empty JSON text, which is an
// error.
TEST(HclReaderTest, EmptyFileIsEmptyMap) {
  ErrorOr<Map> m = ParseHcl("\n# nothing\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_TRUE(m.value().empty());
}

}  // namespace
}  // namespace tolvex::config
