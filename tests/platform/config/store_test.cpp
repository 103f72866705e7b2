/*
 * Drives the config store from choosing a file to looking up settings. A store is first told where
 * to look and what is bound, then ReadInConfig loads one file and keeps the outcome, and lookups
 * ask a given flag, the environment, the file and the flag's default in that order. The search and
 * file tests work on real files in temporary directories. The precedence tests share a fixture
 * whose flags are reached through callbacks, and they change the process environment between
 * lookups.
 */
#include "platform/config/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/config/config_file.h"
#include "platform/config/format.h"
#include "platform/config/test_env.h"

namespace tolvex::config {
namespace {

using Kind = Value::Kind;
using testing::ScopedEnv;
using testing::TempDir;

// The leading dot is part of the name, so a file called tolvex-cli.yaml is not a match.
constexpr const char* kName = ".tolvex-cli";

// A store set up the way the program's start-up sets it up for a search of
// dir.
Store SearchingStore(const std::string& dir) {
  Store s;
  s.AddConfigPath(dir);
  s.SetConfigName(kName);
  s.SetConfigType("yaml");
  s.SetEnvPrefix("TOLVEX");
  s.AutomaticEnv();
  return s;
}

// An empty extension stands for the bare name and adds no trailing dot.
std::string File(const std::string& ext) {
  return std::string(kName) + (ext.empty() ? "" : "." + ext);
}

// Each pass leaves out the previous winner and writes the candidates from position first onward.
// The file at first must then beat everything after it, which proves the whole order one step at a
// time.
TEST(StoreSearchTest, FirstExtensionInOrderWinsThenBareName) {
  std::vector<std::string> order(kConfigTypes.begin(), kConfigTypes.end());
  order.push_back("");  // the bare name comes last
  for (std::size_t first = 0; first < order.size(); ++first) {
    TempDir dir;
    for (std::size_t i = first; i < order.size(); ++i) {
      // YAML whatever the extension: a search parses every file as YAML.
      dir.Write(File(order[i]), "which: '" + order[i] + "'\n");
    }
    Store s = SearchingStore(dir.path());
    Error err = s.ReadInConfig();
    ASSERT_TRUE(err.ok()) << order[first] << ": " << err.message();
    // In the last pass the wanted text is empty, so the path is what shows that the bare name was
    // taken.
    EXPECT_EQ(s.ConfigFileUsed(), dir.Join(File(order[first]))) << order[first];
    EXPECT_EQ(s.GetString("which"), order[first]);
  }
}

// The json name is tried before the yaml one, and its content would not parse as JSON. A
// successful read therefore shows that the configured type overrides the extension found.
TEST(StoreSearchTest, JsonNamedFileIsReadAsYaml) {
  TempDir dir;
  dir.Write(".tolvex-cli.json", "api-key: from-json-named\nverbose: yes\n");
  dir.Write(".tolvex-cli.yaml", "api-key: from-yaml-named\n");
  Store s = SearchingStore(dir.path());
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.ConfigFileUsed(), dir.Join(".tolvex-cli.json"));
  EXPECT_EQ(s.GetString("api-key"), "from-json-named");
  EXPECT_EQ(s.GetString("verbose"), "yes");
  // "yes" is read as a string, and it is not among the spellings that GetBool takes as true.
  EXPECT_FALSE(s.GetBool("verbose"));
}

// A directory, a dangling link and a link to itself do not end the search; it goes on to the next
// candidate.
TEST(StoreSearchTest, DirectoriesAndUnstattableLinksAreSkipped) {
  TempDir dir;
  dir.MakeDir(".tolvex-cli.json");
  ASSERT_EQ(symlink(dir.Join("missing").c_str(), dir.Join(".tolvex-cli.toml").c_str()), 0);
  ASSERT_EQ(symlink(".tolvex-cli.yaml", dir.Join(".tolvex-cli.yaml").c_str()), 0);  // a loop
  dir.Write(".tolvex-cli.yml", "which: yml\n");
  Store s = SearchingStore(dir.path());
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.ConfigFileUsed(), dir.Join(".tolvex-cli.yml"));
  EXPECT_EQ(s.GetString("which"), "yml");
}

// The link's own name is what matches, while its target is called something unrelated. The content
// is YAML although the link ends in .hcl.
TEST(StoreSearchTest, LinkToAFileIsTaken) {
  TempDir dir;
  std::string target = dir.Write("elsewhere", "which: linked\n");
  ASSERT_EQ(symlink(target.c_str(), dir.Join(".tolvex-cli.hcl").c_str()), 0);
  Store s = SearchingStore(dir.path());
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.GetString("which"), "linked");
}

TEST(StoreSearchTest, UnsearchableDirectoryCountsAsAbsent) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  std::string locked = dir.MakeDir("locked");
  dir.Write("locked/.tolvex-cli.yaml", "which: locked\n");
  // With mode 0 on the directory, looking up a name inside it fails, so the search cannot tell
  // that the file exists.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  Store s = SearchingStore(locked);
  EXPECT_FALSE(s.ReadInConfig().ok());
  // The mode is restored so that the directory can be entered and emptied again. The check above
  // is an EXPECT rather than an ASSERT, so this line runs even when it fails.
  chmod(locked.c_str(), 0755);
}

// Three near misses: an extension that is not searched, a name without the leading dot, and a
// directory under the bare name. After the failure the store reports no file and no value.
TEST(StoreSearchTest, NothingFoundFails) {
  TempDir dir;
  dir.Write(".tolvex-cli.conf", "which: conf\n");
  dir.Write("tolvex-cli.yaml", "which: no-dot\n");
  dir.MakeDir(".tolvex-cli");
  Store s = SearchingStore(dir.path());
  EXPECT_FALSE(s.ReadInConfig().ok());
  EXPECT_EQ(s.ConfigFileUsed(), "");
  EXPECT_EQ(s.Get("which"), std::nullopt);
}

// The variable is expanded first and the result is cleaned: the double slash collapses and sub/..
// cancels out, which leaves the directory itself.
TEST(StoreSearchTest, SearchDirectoryIsExpandedAndCleaned) {
  TempDir dir;
  dir.MakeDir("sub");
  dir.Write(".tolvex-cli.yaml", "which: yaml\n");
  ScopedEnv env;
  env.Set("TOLVEX_TEST_DIR", dir.path());
  Store s = SearchingStore("${TOLVEX_TEST_DIR}//sub/../");
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.ConfigFileUsed(), dir.path() + "/.tolvex-cli.yaml");
}

// The stores here are set up by hand because SearchingStore would set the type to yaml.
TEST(StoreSearchTest, WithoutConfigTypeTheFoundExtensionDecides) {
  TempDir dir;
  dir.Write(".tolvex-cli.json", "{\"which\": \"json\"}");
  Store s;
  s.AddConfigPath(dir.path());
  s.SetConfigName(kName);
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.GetString("which"), "json");

  // The same kind of file that passes with the type set to yaml fails here, because its extension
  // now selects the JSON reader.
  TempDir yaml_in_json;
  yaml_in_json.Write(".tolvex-cli.json", "which: yaml\n");
  Store t;
  t.AddConfigPath(yaml_in_json.path());
  t.SetConfigName(kName);
  EXPECT_FALSE(t.ReadInConfig().ok());
}

// Properties and dotenv files give a string even for 1, while the HCL rows give an int and a
// float. ToText is empty for a list or a map, which is why those rows want no text.
TEST(StoreFileTest, ExplicitPathIsParsedByItsExtension) {
  struct Case {
    std::string ext, content, key;
    Kind kind;
    std::string text;
  } cases[] = {
      {"json", "{\"n\": 1, \"API-Key\": \"k\"}", "api-key", Kind::kString, "k"},
      {"yaml", "n: 1\nl: [a]\n", "l", Kind::kList, ""},
      {"yml", "n: 1\nl: [a]\n", "l", Kind::kList, ""},
      {"toml", "n = 1\n[S]\nx = 1\n", "s", Kind::kMap, ""},
      {"hcl", "n = 1 // c\n", "n", Kind::kInt, "1"},
      {"tfvars", "n = 1.5 // c\n", "n", Kind::kFloat, "1.5"},
      {"ini", "[S]\nk = v\n", "s", Kind::kMap, ""},
      {"properties", "n 1\n", "n", Kind::kString, "1"},
      {"props", "n 1\n", "n", Kind::kString, "1"},
      {"prop", "n 1\n", "n", Kind::kString, "1"},
      {"dotenv", "export N=1\n", "n", Kind::kString, "1"},
      {"env", "export N=1\n", "n", Kind::kString, "1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.Write("conf." + c.ext, c.content);
    Store s;
    s.SetConfigFile(path);
    Error err = s.ReadInConfig();
    ASSERT_TRUE(err.ok()) << c.ext << ": " << err.message();
    EXPECT_EQ(s.ConfigFileUsed(), path) << c.ext;
    std::optional<Value> v = s.Get(c.key);
    ASSERT_TRUE(v.has_value()) << c.ext;
    EXPECT_EQ(v->kind, c.kind) << c.ext;
    EXPECT_EQ(ToText(*v), c.text) << c.ext;
  }
}

// The expected part tells two failures apart: "unsupported" when the extension is not an exact
// type name, and the file's name when a supported reader rejects the content. The YAML text in
// conf.json shows that no other format is tried.
TEST(StoreFileTest, ExplicitPathFailures) {
  struct Case {
    std::string name, content, error_part;
  } cases[] = {
      {"conf.json", "api-key: yaml-content\n", "conf.json"},
      {"conf.YAML", "api-key: k\n", "unsupported"},
      {"conf.Json", "{\"api-key\": \"k\"}", "unsupported"},
      {"conf.conf", "api-key: k\n", "unsupported"},
      {"conf", "api-key: k\n", "unsupported"},
      {"conf.", "api-key: k\n", "unsupported"},
      {"conf.yaml", "api-key: [unclosed\n", "conf.yaml"},
      {"conf.toml", "api-key = \n", "conf.toml"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.Write(c.name, c.content);
    Store s;
    s.SetConfigFile(path);
    Error err = s.ReadInConfig();
    ASSERT_FALSE(err.ok()) << c.name;
    EXPECT_NE(err.message().find(c.error_part), std::string::npos)
        << c.name << ": " << err.message();
    // A failed read leaves no partial values behind.
    EXPECT_EQ(s.Get("api-key"), std::nullopt) << c.name;
  }
}

// The type is checked before the file is opened, so the message speaks of the type and not of a
// failed open.
TEST(StoreFileTest, UnsupportedTypeFailsEvenWhenTheFileIsMissing) {
  TempDir dir;
  Store s;
  s.SetConfigFile(dir.Join("missing.conf"));
  Error err = s.ReadInConfig();
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("unsupported"), std::string::npos) << err.message();
  EXPECT_EQ(err.message().find("open"), std::string::npos) << err.message();
}

// Both names end in .yaml, so they pass the type check and the failure comes from reading.
TEST(StoreFileTest, MissingOrUnreadableExplicitFileFails) {
  TempDir dir;
  std::string missing = dir.Join("missing.yaml");
  std::string directory = dir.MakeDir("dir.yaml");
  for (const std::string& path : {missing, directory}) {
    Store s;
    s.SetConfigFile(path);
    EXPECT_FALSE(s.ReadInConfig().ok()) << path;
  }
}

// Nodes that are not regular files are unreadable files: no wait on a FIFO
// without a writer, no endless read of a zero device, nothing from a folder.
TEST(StoreFileTest, OnlyARegularFileIsRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.Join("fifo.yaml").c_str(), 0644), 0);
  std::vector<std::string> nodes = {dir.Join("fifo.yaml"), dir.MakeDir("dir.yaml")};
  // A private zero device (major 1, minor 5) needs the superuser.
  if (mknod(dir.Join("zero.yaml").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) {
    nodes.push_back(dir.Join("zero.yaml"));
  }
  // The link shows that the check applies to what a path resolves to, not to the link itself.
  std::filesystem::create_symlink(dir.Join("fifo.yaml"), dir.Join("link.yaml"));
  nodes.push_back(dir.Join("link.yaml"));
  for (const std::string& path : nodes) {
    Store s;
    s.SetConfigFile(path);
    const Error err = s.ReadInConfig();
    ASSERT_FALSE(err.ok()) << path;
    // Being the wrong kind of file is reported separately from being too large.
    EXPECT_FALSE(s.config_too_large()) << path;
  }
  // Found by the search, a FIFO is taken as the file, and fails as unreadable.
  TempDir home;
  // Unlike a directory, a FIFO does not make the search move on. The .yml file stays unread, and
  // ConfigFileUsed names the FIFO even though reading it failed.
  ASSERT_EQ(mkfifo(home.Join(".tolvex-cli.yaml").c_str(), 0644), 0);
  home.Write(".tolvex-cli.yml", "which: not reached\n");
  Store searched = SearchingStore(home.path());
  EXPECT_FALSE(searched.ReadInConfig().ok());
  EXPECT_EQ(searched.ConfigFileUsed(), home.Join(".tolvex-cli.yaml"));
  EXPECT_EQ(searched.GetString("which"), "");
}

TEST(StoreFileTest, AFileOverTheLimitFailsAndSaysSo) {
  TempDir dir;
  const std::string line = "k: v\n";
  // The comment takes limit - 5 - 1 bytes, its newline 1 and the line "k: v\n" 5, which adds up to
  // exactly the limit.
  std::string at_limit(kConfigFileLimit - line.size() - 1, '#');  // a comment line
  at_limit += "\n" + line;
  const std::string fits = dir.Write("fits.yaml", at_limit);
  // One more newline is harmless YAML, so only the size can make this file fail.
  const std::string over = dir.Write("over.yaml", at_limit + "\n");
  // A sparse file of 1 TiB is refused by its size, before any byte is read.
  const std::string huge = dir.Write("huge.yaml", "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 40), 0);
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {{fits, true}, {over, false}, {huge, false}};
  for (const auto& c : cases) {
    Store s;
    s.SetConfigFile(c.path);
    EXPECT_EQ(s.ReadInConfig().ok(), c.ok) << c.path;
    EXPECT_EQ(s.config_too_large(), !c.ok) << c.path;
    if (!c.ok) {
      // The repeated call returns the kept error, so the message can still be checked after the
      // first read.
      EXPECT_EQ(s.ReadInConfig().message(), "read " + c.path + ": larger than 1 MiB");
    }
    EXPECT_EQ(s.GetString("k"), c.ok ? "v" : "") << c.path;
  }
}

// The search directory also holds a matching file, so the value shows which of the two was read.
TEST(StoreFileTest, ExplicitPathWinsOverSearchAndIsKeptAsGiven) {
  TempDir dir;
  dir.Write(".tolvex-cli.yaml", "which: searched\n");
  dir.Write("explicit.yml", "which: explicit\n");
  Store s = SearchingStore(dir.path());
  // An explicit path is reported exactly as given, with its ./ and sub/.. intact, whereas a search
  // directory is cleaned.
  std::string given = dir.path() + "/./sub/../explicit.yml";
  // The directory has to exist before the read, because the system walks through sub when it
  // resolves sub/..
  dir.MakeDir("sub");
  s.SetConfigFile(given);
  ASSERT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.ConfigFileUsed(), given);
  EXPECT_EQ(s.GetString("which"), "explicit");
}

// The first outcome is final whether it is a success or a failure. Rewriting the file does not
// change the loaded value.
TEST(StoreFileTest, ReadsOnlyOnce) {
  TempDir dir;
  std::string path = dir.Write("c.yaml", "which: first\n");
  Store s;
  s.SetConfigFile(path);
  ASSERT_TRUE(s.ReadInConfig().ok());
  dir.Write("c.yaml", "which: second\n");
  EXPECT_TRUE(s.ReadInConfig().ok());
  EXPECT_EQ(s.GetString("which"), "first");

  // The file that appears later does not turn the failure into a success, and the same message
  // comes back.
  Store t;
  t.SetConfigFile(dir.Join("later.yaml"));
  Error first = t.ReadInConfig();
  ASSERT_FALSE(first.ok());
  dir.Write("later.yaml", "which: later\n");
  Error again = t.ReadInConfig();
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.message(), first.message());
  EXPECT_EQ(t.Get("which"), std::nullopt);
}

// A store with the three settings bound the way the program binds them, a
// file holding file_content, and flags the test can change.
class StorePrecedenceTest : public ::testing::Test {
 protected:
  // Clears the names the tests rely on, in both hyphen and underscore spellings, so that a
  // variable in the developer's own environment cannot override what a test sets up.
  void SetUp() override {
    env_.Unset("TOLVEX_API_KEY");
    env_.Unset("TOLVEX_API-KEY");
    env_.Unset("TOLVEX_BASE-URL");
    env_.Unset("TOLVEX_BASE_URL");
    env_.Unset("TOLVEX_VERBOSE");
  }

  // Use it once per test: the store keeps the outcome of its first read, so a second call would
  // not load new content. Bindings may also be added before it is called.
  void Open(const std::string& file_content) {
    path_ = dir_.Write("c.yaml", file_content);
    store_.SetConfigFile(path_);
    store_.SetEnvPrefix("TOLVEX");
    store_.AutomaticEnv();
    store_.BindEnv("api-key", "TOLVEX_API_KEY");
    // The callbacks capture the fixture, not a copy of the flag, so a test can change a flag after
    // Open and the next lookup sees it.
    store_.BindFlag("api-key", [this] { return api_key_flag_; });
    store_.BindFlag("base-url", [this] { return base_url_flag_; });
    store_.BindFlag("verbose", [this] { return verbose_flag_; });
    ASSERT_TRUE(store_.ReadInConfig().ok());
  }

  TempDir dir_;
  ScopedEnv env_;
  std::string path_;
  Store store_;
  // The members are whether the flag was given, its current value and its default. A flag that was
  // not given contributes its default alone, and only after the environment and the file.
  FlagState api_key_flag_{false, "", ""};
  FlagState base_url_flag_{false, "http://127.0.0.1:4000", "http://127.0.0.1:4000"};
  FlagState verbose_flag_{false, "false", "false"};
};

// What counts for a flag is that it was given, so an empty one still wins. An empty variable
// counts as unset: in the fourth row no flag is given, the variable is skipped and the file
// supplies from-file.
TEST_F(StorePrecedenceTest, FlagThenEnvThenFileThenDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> flag;  // given on the command line with this value
    std::optional<std::string> env;   // TOLVEX_API_KEY set to this
    bool file_has_key;
    std::string want;
  } cases[] = {
      {"flag beats all", "from-flag", "from-env", true, "from-flag"},
      {"empty flag beats all", "", "from-env", true, ""},
      {"env beats file", std::nullopt, "from-env", true, "from-env"},
      {"empty env is unset", std::nullopt, "", true, "from-file"},
      {"unset env", std::nullopt, std::nullopt, true, "from-file"},
      {"default last", std::nullopt, std::nullopt, false, "the-default"},
      {"empty env, no file", std::nullopt, "", false, "the-default"},
  };
  for (const auto& c : cases) {
    Store s;
    TempDir dir;
    s.SetConfigFile(dir.Write("c.yaml", c.file_has_key ? "API-Key: from-file\n" : "other: x\n"));
    s.SetEnvPrefix("TOLVEX");
    s.AutomaticEnv();
    s.BindEnv("api-key", "TOLVEX_API_KEY");
    FlagState flag{c.flag.has_value(), c.flag.value_or("the-default"), "the-default"};
    s.BindFlag("api-key", [&flag] { return flag; });
    ASSERT_TRUE(s.ReadInConfig().ok()) << c.name;
    // Setting the variable after the read works because the environment is consulted at lookup.
    // The unset branch is needed because the variable would otherwise carry over from the previous
    // row.
    if (c.env) {
      env_.Set("TOLVEX_API_KEY", *c.env);
    } else {
      env_.Unset("TOLVEX_API_KEY");
    }
    EXPECT_EQ(s.GetString("api-key"), c.want) << c.name;
    // Letter case is ignored in the lookup, and the file spells the key API-Key as well.
    EXPECT_EQ(s.GetString("API-KEY"), c.want) << c.name;
  }
}

// Nothing is cached: each change of the variable shows at the next lookup, and removing it brings
// the file's value back.
TEST_F(StorePrecedenceTest, EnvironmentIsReadWhenAsked) {
  Open("base-url: http://file:1\n");
  EXPECT_EQ(store_.GetString("base-url"), "http://file:1");
  env_.Set("TOLVEX_BASE-URL", "http://env:2");
  EXPECT_EQ(store_.GetString("base-url"), "http://env:2");
  env_.Set("TOLVEX_BASE-URL", "http://env:3");
  EXPECT_EQ(store_.GetString("base-url"), "http://env:3");
  env_.Unset("TOLVEX_BASE-URL");
  EXPECT_EQ(store_.GetString("base-url"), "http://file:1");
}

// The flag changes after the file was read, as the callback is asked again at each lookup here.
TEST_F(StorePrecedenceTest, FlagIsAskedWhenTheSettingIs) {
  Open("");
  EXPECT_EQ(store_.GetString("base-url"), "http://127.0.0.1:4000");
  base_url_flag_ = {true, "http://flag:9", "http://127.0.0.1:4000"};
  EXPECT_EQ(store_.GetString("base-url"), "http://flag:9");
}

// The automatic name is the prefix, an underscore and the upper-cased key with its hyphen kept, so
// base-url is looked up as TOLVEX_BASE-URL. For api-key the bound name is used instead, and
// TOLVEX_API-KEY is ignored.
TEST_F(StorePrecedenceTest, EnvironmentNames) {
  Open("");
  env_.Set("TOLVEX_BASE_URL", "underscore");
  env_.Set("TOLVEX_API-KEY", "hyphen");
  EXPECT_EQ(store_.GetString("base-url"), "http://127.0.0.1:4000") << "base-url keeps its hyphen";
  EXPECT_EQ(store_.GetString("api-key"), "") << "a bound name replaces the automatic one";
  env_.Set("TOLVEX_BASE-URL", "hyphen");
  env_.Set("TOLVEX_API_KEY", "underscore");
  EXPECT_EQ(store_.GetString("base-url"), "hyphen");
  EXPECT_EQ(store_.GetString("api-key"), "underscore");
}

// An explicit binding works without AutomaticEnv, which can be switched on later and affects the
// next lookup. No file is read here, so the environment does not depend on ReadInConfig.
TEST_F(StorePrecedenceTest, NoAutomaticLookupWithoutAutomaticEnv) {
  env_.Set("TOLVEX_VERBOSE", "true");
  env_.Set("TOLVEX_API_KEY", "bound");
  Store s;
  s.SetEnvPrefix("TOLVEX");
  s.BindEnv("api-key", "TOLVEX_API_KEY");
  EXPECT_FALSE(s.GetBool("verbose"));
  EXPECT_EQ(s.GetString("api-key"), "bound");
  s.AutomaticEnv();
  EXPECT_TRUE(s.GetBool("verbose"));
}

// Without a prefix the separator is left out too, so Setting-X is looked up as SETTING-X and not
// as _SETTING-X.
TEST_F(StorePrecedenceTest, EmptyPrefixUsesTheBareUpperCasedKey) {
  env_.Set("_SETTING-X", "with separator");
  env_.Set("SETTING-X", "bare");
  Store s;
  s.AutomaticEnv();
  EXPECT_EQ(s.GetString("Setting-X"), "bare");
}

// Text is true only in a spelling for true, and unknown words such as yes give false rather than
// an error. Numbers from the file are true when they are not zero, so 2 and 0.5 count, and a list
// is false.
TEST_F(StorePrecedenceTest, VerboseConversions) {
  struct Case {
    const char* source;
    std::string value;
    bool want;
  } cases[] = {
      {"env", "yes", false},    {"env", "on", false},   {"env", "1", true},
      {"env", "t", true},       {"env", "true", true},  {"env", "TRUE", true},
      {"env", "0", false},      {"file", "yes", false}, {"file", "true", true},
      {"file", "2", true},      {"file", "0", false},   {"file", "'True'", true},
      {"file", "0.5", true},    {"file", "[1]", false}, {"flag", "true", true},
      {"flag", "false", false},
  };
  for (const auto& c : cases) {
    Store s;
    TempDir dir;
    // For the other sources the file stays empty, so the source named in the row is the only one
    // that supplies a value.
    std::string file = std::string(c.source) == "file" ? "verbose: " + c.value + "\n" : "";
    s.SetConfigFile(dir.Write("c.yaml", file));
    s.SetEnvPrefix("TOLVEX");
    s.AutomaticEnv();
    bool flag_given = std::string(c.source) == "flag";
    FlagState flag{flag_given, flag_given ? c.value : "false", "false"};
    s.BindFlag("verbose", [&flag] { return flag; });
    ASSERT_TRUE(s.ReadInConfig().ok()) << c.source << " " << c.value;
    if (std::string(c.source) == "env") {
      env_.Set("TOLVEX_VERBOSE", c.value);
    } else {
      env_.Unset("TOLVEX_VERBOSE");
    }
    EXPECT_EQ(s.GetBool("verbose"), c.want) << c.source << " " << c.value;
  }
}

// Numbers in the file turn into text without an exponent, so 1e21 comes out with all its zeros. A
// map has no text form and gives an empty string.
TEST_F(StorePrecedenceTest, FileValuesConvertToText) {
  Open("api-key: 12345\nbase-url: 1.5\nverbose: 1e21\nnested: {a: 1}\nempty:\n");
  EXPECT_EQ(store_.GetString("api-key"), "12345");
  EXPECT_EQ(store_.GetString("base-url"), "1.5");
  EXPECT_EQ(store_.GetString("verbose"), "1000000000000000000000");
  EXPECT_EQ(store_.GetString("nested"), "");
  EXPECT_EQ(store_.Get("empty"), std::nullopt) << "a null in the file is no value";
}

// ~ is a YAML null, which counts as no value, so the lookup goes on to the flag's default.
TEST_F(StorePrecedenceTest, NullInFileFallsBackToDefault) {
  Open("base-url: ~\n");
  EXPECT_EQ(store_.GetString("base-url"), "http://127.0.0.1:4000");
}

// Keys no setting reads, whatever their letter case, in file order; only
// the top level counts; an environment-only binding counts as a setting.
TEST_F(StorePrecedenceTest, FileKeysThatNoSettingReads) {
  // proxy is bound to a variable and has no flag, yet it must not be listed among the unread keys.
  store_.BindEnv("proxy", "TOLVEX_PROXY");
  Open("APIKey: k\nbase-url: u\nBase_URL: v\nVERBOSE: true\nproxy: p\nmain:\n  api-key: n\n");
  // Only letter case is folded: APIKey lacks the hyphen and Base_URL has an underscore, so neither
  // matches a setting. main is listed, but the api-key nested in it is not looked at.
  EXPECT_EQ(store_.UnboundFileKeys(), (std::vector<std::string>{"apikey", "base_url", "main"}));
  // The bound keys come back sorted, not in binding order, since proxy was bound first.
  EXPECT_EQ(store_.BoundKeys(),
            (std::vector<std::string>{"api-key", "base-url", "proxy", "verbose"}));
}

// GetString and GetBool give an empty text and false for a missing key, so only Get can tell
// missing from empty.
TEST_F(StorePrecedenceTest, UnboundUnsetKeyHasNoValue) {
  Open("");
  EXPECT_EQ(store_.Get("nothing"), std::nullopt);
  EXPECT_EQ(store_.GetString("nothing"), "");
  EXPECT_FALSE(store_.GetBool("nothing"));
}

}  // namespace
}  // namespace tolvex::config
