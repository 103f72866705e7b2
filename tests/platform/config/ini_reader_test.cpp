/*
 * Checks the INI reader, which puts keys before the first section at the top level and turns each
 * section into a nested map. Names are lower-cased, values stay text, and malformed lines fail
 * with their line number.
 */
#include "platform/config/ini_reader.h"

#include <gtest/gtest.h>

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

// The byte order mark has to be skipped, or the first line would not start with its comment sign.
// [Server] and [server] fold to one name, so their keys merge into a single map of two.
TEST(IniReaderTest, TopLevelKeysAndSections) {
  ErrorOr<Map> m = ParseIni(
      "\xEF\xBB\xBF; leading comment\n"
      "API-Key = sk-1\r\n"
      "verbose: true\n"
      "# another comment\n"
      "\n"
      "[Server]\n"
      "Base-URL = http://127.0.0.1:4000/#frag\n"
      "[server]\n"
      "Port=4000\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  const Map& top = m.value();
  EXPECT_EQ(top.Find("api-key")->text, "sk-1");
  EXPECT_EQ(top.begin()->first, "api-key");
  // An unquoted true is still a string here; turning it into a bool is left to whoever asks for
  // the value.
  EXPECT_EQ(top.Find("verbose")->kind, Kind::kString);
  EXPECT_EQ(top.Find("verbose")->text, "true");
  const Value* server = top.Find("server");
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(server->kind, Kind::kMap);
  EXPECT_EQ(server->map.size(), 2u);
  EXPECT_EQ(server->map.begin()->first, "base-url");
  EXPECT_EQ(server->map.Find("base-url")->text, "http://127.0.0.1:4000/#frag");
  EXPECT_EQ(server->map.Find("port")->text, "4000");
  // Keys of a section do not leak into the top level.
  EXPECT_EQ(top.Find("port"), nullptr);
}

TEST(IniReaderTest, Values) {
  struct Case {
    std::string line, want;
  } cases[] = {
      {"k = plain value", "plain value"},
      {"k = a ; comment", "a"},
      {"k = a # comment", "a"},
      {"k = a;b#c", "a;b#c"},
      {"k =", ""},
      {"k = \"quoted ; kept\"", "quoted ; kept"},
      {"k = \"esc \\\" \\\\ \\n\" ; c", "esc \" \\ \n"},
      {"k = \"other \\q\"", "other \\q"},
      {"k = 'single \\n'", "single \\n"},
      {"k = a=b:c", "a=b:c"},
      {"k: x = y", "x = y"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseIni(c.line + "\n");
    ASSERT_TRUE(m.ok()) << c.line << ": " << m.error().message();
    ASSERT_NE(m.value().Find("k"), nullptr) << c.line;
    EXPECT_EQ(m.value().Find("k")->text, c.want) << c.line;
  }
}

// In the last row server is already a string, so a section of that name cannot become a map.
TEST(IniReaderTest, MalformedInputFails) {
  struct Case {
    std::string in, where;
  } cases[] = {
      {"a = 1\njust words\n", "line 2"},
      {"= value\n", "line 1"},
      {"[server\n", "line 1"},
      {"[]\n", "line 1"},
      {"[a] x\n", "line 1"},
      {"k = \"open\n", "line 1"},
      {"k = 'open\n", "line 1"},
      {"k = \"a\" b\n", "line 1"},
      {"server = 1\n[server]\n", "line 2"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseIni(c.in);
    ASSERT_FALSE(m.ok()) << c.in;
    EXPECT_NE(m.error().message().find(c.where), std::string::npos) << c.in << m.error().message();
  }
}

// Lengths far beyond a typical line buffer must come back whole, neither cut nor split.
TEST(IniReaderTest, LongLinesAreKept) {
  std::string key(300, 'k');
  std::string value(100000, 'v');
  ErrorOr<Map> m = ParseIni(key + " = " + value + "\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  ASSERT_NE(m.value().Find(key), nullptr);
  EXPECT_EQ(m.value().Find(key)->text, value);
}

}  // namespace
}  // namespace tolvex::config
