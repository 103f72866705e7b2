/*
 * Checks how a config type is taken from a path and which type names the readers accept.
 */
#include "platform/config/format.h"

#include <gtest/gtest.h>

namespace tolvex::config {
namespace {

// The type follows the last dot of the last path component, so dir.d/conf has none. A leading dot
// counts too, and letter case is kept.
TEST(FormatTest, TypeFromPath) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/home/ann/.tolvex-cli.yaml", "yaml"},
      {"conf.json", "json"},
      {"a.b.toml", "toml"},
      {"conf.YAML", "YAML"},
      {"noext", ""},
      {"trailing.", ""},
      {"dir.d/conf", ""},
      {"dir.d/", ""},
      {".tolvex-cli", "tolvex-cli"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeFromPath(c.in), c.want) << c.in;
}

TEST(FormatTest, SupportedTypesAreExactNames) {
  for (std::string_view t : kConfigTypes) EXPECT_TRUE(IsSupportedType(t)) << t;
  for (std::string_view t : {"", "YAML", "Json", "conf", "cfg", "tolvex-cli", "yaml "}) {
    EXPECT_FALSE(IsSupportedType(t)) << t;
    EXPECT_FALSE(ParseAs(t, "k: v\n").ok()) << t;
  }
}

}  // namespace
}  // namespace tolvex::config
