/*
 * Checks the path helpers: environment expansion, cleaning, making a path absolute and joining a
 * directory with a name. Apart from the lookup of variables and of the working directory, the
 * expected results depend on the text alone.
 */
#include "platform/config/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/config/test_env.h"

namespace tolvex::config {
namespace {

// A bare name ends at the first character that cannot belong to it, so $TOLVEX_T_HOME.d keeps its
// ".d". An unset variable expands to nothing, but text that is no complete reference, such as ${}
// or an unclosed brace, stays as written.
TEST(PathTest, ExpandEnv) {
  testing::ScopedEnv env;
  env.Set("TOLVEX_T_HOME", "/home/ann");
  env.Set("TOLVEX_T_SUB", "conf");
  env.Unset("TOLVEX_T_UNSET");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"$TOLVEX_T_HOME", "/home/ann"},
      {"${TOLVEX_T_HOME}/x", "/home/ann/x"},
      {"$TOLVEX_T_HOME/$TOLVEX_T_SUB", "/home/ann/conf"},
      {"${TOLVEX_T_HOME}${TOLVEX_T_SUB}", "/home/annconf"},
      {"$TOLVEX_T_HOME.d", "/home/ann.d"},
      {"a$TOLVEX_T_UNSET/b", "a/b"},
      {"${TOLVEX_T_UNSET}", ""},
      {"/plain/path", "/plain/path"},
      {"cost$", "cost$"},
      {"$/x", "$/x"},
      {"${}", "${}"},
      {"${TOLVEX_T_HOME", "${TOLVEX_T_HOME"},
      {"~/x", "~/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnv(c.in), c.want) << c.in;
}

// A .. removes the component before it, is dropped at the root, and is kept at the front of a
// relative path. So a/../../b loses a to the first .. and keeps the second, giving ../b.
TEST(PathTest, CleanPath) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/home/ann/", "/home/ann"},
      {"/home//ann", "/home/ann"},
      {"/home/./ann/.", "/home/ann"},
      {"/home/ann/../bob", "/home/bob"},
      {"/..", "/"},
      {"/../a/../../b", "/b"},
      {"a/b/../..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"a/../../b", "../b"},
      {"./a//b/", "a/b"},
      {"..a/b..", "..a/b.."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

// Wanted values are built from the current directory, so the test passes wherever it is run.
TEST(PathTest, AbsPathJoinsTheWorkingDirectory) {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string cwd = buf;
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/etc//x/../y/", "/etc/y"}, {"sub/dir", CleanPath(cwd + "/sub/dir")}, {".", CleanPath(cwd)},
      {"", CleanPath(cwd)},        {"../up", CleanPath(cwd + "/../up")},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsPath(c.in), c.want) << c.in;
}

// An empty directory must not add a slash, since "/x" would point at the root.
TEST(PathTest, JoinPath) {
  struct Case {
    std::string dir, name, want;
  } cases[] = {
      {"/home/ann", ".tolvex-cli.yaml", "/home/ann/.tolvex-cli.yaml"},
      {"/", ".tolvex-cli", "/.tolvex-cli"},
      {"/home/ann/", "x", "/home/ann/x"},
      {"", "x", "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

}  // namespace
}  // namespace tolvex::config
