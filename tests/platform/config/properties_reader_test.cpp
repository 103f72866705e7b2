/*
 * Checks the properties reader, which yields a flat map of lower-cased keys to strings. Its tests
 * cover key separators, line continuations, escapes in keys and values, and the line number
 * reported for a broken escape.
 */
#include "platform/config/properties_reader.h"

#include <gtest/gtest.h>

namespace tolvex::config {
namespace {

// The first unescaped =, : or blank ends the key, and blanks around the separator are dropped
// while those at the end of the value are kept. Dots do not split a key into nested maps.
TEST(PropertiesReaderTest, Separators) {
  ErrorOr<Map> m = ParseProperties(
      "# comment\n"
      "  ! another comment\n"
      "\n"
      "API-Key=sk-1\n"
      "Base-URL : http://127.0.0.1:4000\n"
      "verbose true\n"
      "  spaced   =   value with spaces  \n"
      "empty\n"
      "dotted.key.Name = d\n"
      "colon\\:key = c\n"
      "key\\ with\\ blanks = b\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  struct Want {
    std::string key, value;
  } wants[] = {
      {"api-key", "sk-1"}, {"base-url", "http://127.0.0.1:4000"},
      {"verbose", "true"}, {"spaced", "value with spaces  "},
      {"empty", ""},       {"dotted.key.name", "d"},
      {"colon:key", "c"},  {"key with blanks", "b"},
  };
  EXPECT_EQ(m.value().size(), std::size(wants));
  for (const auto& w : wants) {
    const Value* v = m.value().Find(w.key);
    ASSERT_NE(v, nullptr) << w.key;
    EXPECT_EQ(v->kind, Value::Kind::kString) << w.key;
    EXPECT_EQ(v->text, w.value) << w.key;
  }
}

// An odd run of backslashes at the end of a line continues it, an even run does not: three give
// one literal backslash and a join. Leading blanks of the joined line are dropped. The pair D83D
// DE00 combines into one character, and a lone half becomes U+FFFD.
TEST(PropertiesReaderTest, ContinuationsAndEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"k = one \\\n    two\n", "one two"},
      {"k = a\\\n\\\n  b\n", "ab"},
      {"k = ends\\\\\nnext = x\n", "ends\\"},
      {"k = odd\\\\\\\n  more\n", "odd\\more"},
      {"k = last\\", "last"},
      {"k = \\t\\n\\r\\f", "\t\n\r\f"},
      {"k = \\u4f60\\u597D", "你好"},
      {"k = \\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"k = \\uD83Dx", "\xEF\xBF\xBDx"},
      {"k = \\q\\=\\:\\#", "q=:#"},
      {"k = # not a comment", "# not a comment"},
      {"k = a\r\nother = b", "a"},
      {"k = a\rother = b", "a"},
      {"k = x\\\n# part of value\n", "x# part of value"},
  };
  for (const auto& c : cases) {
    ErrorOr<Map> m = ParseProperties(c.in);
    ASSERT_TRUE(m.ok()) << c.in << ": " << m.error().message();
    ASSERT_NE(m.value().Find("k"), nullptr) << c.in;
    EXPECT_EQ(m.value().Find("k")->text, c.want) << c.in;
  }
}

// If the backslash continued the comment, the line with k would be swallowed.
TEST(PropertiesReaderTest, CommentLineDoesNotContinue) {
  ErrorOr<Map> m = ParseProperties("# comment \\\nk = v\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  ASSERT_NE(m.value().Find("k"), nullptr);
  EXPECT_EQ(m.value().Find("k")->text, "v");
}

TEST(PropertiesReaderTest, MalformedUnicodeEscapeFails) {
  for (std::string in : {"a = 1\nk = \\u12\n", "a = 1\nk = \\uZZZZ\n", "a = 1\n\\u00 = v\n"}) {
    ErrorOr<Map> m = ParseProperties(in);
    ASSERT_FALSE(m.ok()) << in;
    EXPECT_NE(m.error().message().find("line 2"), std::string::npos) << m.error().message();
  }
}

}  // namespace
}  // namespace tolvex::config
