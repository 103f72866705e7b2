// Where the three settings come from: the configuration file (found in
// $HOME or named by --config), the environment and the command line, and
// the configuration line that --verbose prints. Every case runs the real
// binary; which base URL and key won is read off the fake gateways' logs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

constexpr char kListMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string Describe(const Env& env) {
  std::string out;
  for (const auto& [k, v] : env) out += " " + k + "=" + v;
  return out;
}

e2e::RunResult RunCli(const std::string& home, std::vector<std::string> args, Env env = {},
                      std::vector<std::string> unset = {}, std::string cwd = "") {
  e2e::RunOptions opts;
  opts.args = std::move(args);
  opts.env = std::move(env);
  opts.unset = std::move(unset);
  opts.cwd = std::move(cwd);
  opts.timeout_seconds = 10;
  return e2e::Run(opts, home);
}

// The "Authorization" values of the model-list requests a gateway received
// since its last reset.
std::vector<std::string> ModelListAuth(const e2e::FakeGateway& g) {
  std::vector<std::string> out;
  const auto log = nlohmann::json::parse(g.Get("/_requests"), nullptr, false);
  if (!log.is_array()) return {"unreadable request log"};
  for (const auto& req : log) {
    if (req.value("path", "") != "/v1/models") continue;
    std::string auth = "(none)";
    for (const auto& h : req["headers"]) {
      if (h[0] == "Authorization") auth = h[1];
    }
    out.push_back(auth);
  }
  return out;
}

// The configuration line, as --verbose prints it for the file at path.
std::string ConfigLine(const std::string& path) { return "使用配置文件: " + path + "\n"; }

// ---------------------------------------------------------------------------
// The configuration file found in $HOME.

struct SearchCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // name below $HOME, content
  std::vector<std::string> dirs;                           // directories below $HOME
  std::string used;  // the file whose configuration line shows; "" for none
};

TEST(ConfigSearchTest, FirstFileByExtensionOrderIsReadAsYaml) {
  const std::string yes = "verbose: true\n";
  const SearchCase cases[] = {
      {"json before yaml",
       {{".tolvex-cli.json", yes}, {".tolvex-cli.yaml", yes}},
       {},
       ".tolvex-cli.json"},
      {"json holding JSON", {{".tolvex-cli.json", "{\"verbose\": true}"}}, {}, ".tolvex-cli.json"},
      {"toml before yaml",
       {{".tolvex-cli.toml", yes}, {".tolvex-cli.yaml", yes}},
       {},
       ".tolvex-cli.toml"},
      {"yaml before yml",
       {{".tolvex-cli.yml", yes}, {".tolvex-cli.yaml", yes}},
       {},
       ".tolvex-cli.yaml"},
      {"yml before properties",
       {{".tolvex-cli.properties", yes}, {".tolvex-cli.yml", yes}},
       {},
       ".tolvex-cli.yml"},
      {"properties before props",
       {{".tolvex-cli.props", yes}, {".tolvex-cli.properties", yes}},
       {},
       ".tolvex-cli.properties"},
      {"props before prop",
       {{".tolvex-cli.prop", yes}, {".tolvex-cli.props", yes}},
       {},
       ".tolvex-cli.props"},
      {"prop before hcl",
       {{".tolvex-cli.hcl", yes}, {".tolvex-cli.prop", yes}},
       {},
       ".tolvex-cli.prop"},
      {"hcl before tfvars",
       {{".tolvex-cli.tfvars", yes}, {".tolvex-cli.hcl", yes}},
       {},
       ".tolvex-cli.hcl"},
      {"tfvars before dotenv",
       {{".tolvex-cli.dotenv", yes}, {".tolvex-cli.tfvars", yes}},
       {},
       ".tolvex-cli.tfvars"},
      {"dotenv before env",
       {{".tolvex-cli.env", yes}, {".tolvex-cli.dotenv", yes}},
       {},
       ".tolvex-cli.dotenv"},
      {"env before ini",
       {{".tolvex-cli.ini", yes}, {".tolvex-cli.env", yes}},
       {},
       ".tolvex-cli.env"},
      {"ini before no extension",
       {{".tolvex-cli", yes}, {".tolvex-cli.ini", yes}},
       {},
       ".tolvex-cli.ini"},
      {"no extension last", {{".tolvex-cli", yes}}, {}, ".tolvex-cli"},
      {"a directory is passed over",
       {{".tolvex-cli.yaml", yes}},
       {".tolvex-cli.json"},
       ".tolvex-cli.yaml"},
      {"only a directory", {}, {".tolvex-cli"}, ""},
      {"unknown extension", {{".tolvex-cli.conf", yes}, {".tolvex-cli.YAML", yes}}, {}, ""},
      {"other base name", {{"tolvex-cli.yaml", yes}, {".tolvex.yaml", yes}}, {}, ""},
      {"no file", {}, {}, ""},
      // The first file found is the only one read, even when it is broken.
      {"broken first file",
       {{".tolvex-cli.json", "verbose: [\n"}, {".tolvex-cli.yaml", yes}},
       {},
       ""},
      // INI syntax in the searched .ini file is not YAML, so no setting comes of it.
      {"ini text read as yaml", {{".tolvex-cli.ini", "[main]\nverbose = true\n"}}, {}, ""},
      {"verbose false in the file", {{".tolvex-cli.yaml", "verbose: false\n"}}, {}, ""},
      {"verbose key in capitals",
       {{".tolvex-cli.yaml", "VERBOSE: true\n"}},
       {},
       ".tolvex-cli.yaml"},
      {"verbose as a number", {{".tolvex-cli.yaml", "verbose: 1\n"}}, {}, ".tolvex-cli.yaml"},
      {"verbose nested is no setting", {{".tolvex-cli.yaml", "main:\n  verbose: true\n"}}, {}, ""},
  };
  for (const auto& c : cases) {
    e2e::TempDir home;
    for (const auto& [name, content] : c.files) home.Write(name, content);
    for (const auto& d : c.dirs) std::filesystem::create_directories(home.path() + "/" + d);
    const auto r = RunCli(home.path(), {"list"});
    EXPECT_EQ(r.err, c.used.empty() ? "" : ConfigLine(home.path() + "/" + c.used)) << c.name;
    EXPECT_EQ(r.out, kListMissingKey) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(ConfigSearchTest, HomeIsExpandedMadeAbsoluteAndCleaned) {
  e2e::TempDir root;
  const std::string cwd = std::filesystem::canonical(root.path()).string();
  root.Write("h/.tolvex-cli.yaml", "verbose: true\n");
  struct HomeCase {
    std::string home;
    std::string want_dir;
  };
  const HomeCase cases[] = {
      {cwd + "/h", cwd + "/h"},          {cwd + "//h/", cwd + "/h"},
      {cwd + "/x/../h/.", cwd + "/h"},   {"$CFGROOT/h", cwd + "/h"},
      {"${CFGROOT}/x/../h", cwd + "/h"}, {"h", cwd + "/h"},
      {"./x/../h/", cwd + "/h"},
  };
  for (const auto& c : cases) {
    const auto r =
        RunCli(root.path(), {"list"}, {{"HOME", c.home}, {"CFGROOT", cwd}}, {}, root.path());
    EXPECT_EQ(r.err, ConfigLine(c.want_dir + "/.tolvex-cli.yaml")) << c.home;
    EXPECT_EQ(r.status, 1) << c.home;
  }
}

TEST(ConfigSearchTest, UnsetOrEmptyHomeStopsEveryCommandWithoutConfigFile) {
  e2e::TempDir home;
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"call-all", "-k", "x"}, {"call", "m", "-k", "x"}, {"help", "list"}};
  for (const auto& args : commands) {
    for (const bool empty : {false, true}) {
      const auto r = empty ? RunCli(home.path(), args, {{"HOME", ""}})
                           : RunCli(home.path(), args, {}, {"HOME"});
      EXPECT_EQ(r.out, "") << Join(args) << (empty ? " HOME empty" : " HOME unset");
      EXPECT_EQ(r.err, "Error: $HOME is not defined\n") << Join(args);
      EXPECT_EQ(r.status, 1) << Join(args);
    }
  }
}

TEST(ConfigSearchTest, ConfigFlagNeedsNoHome) {
  e2e::TempDir dir;
  const std::string path = dir.Write("named.yaml", "verbose: true\n");
  for (const bool empty : {false, true}) {
    const auto r = empty ? RunCli(dir.path(), {"list", "--config", path}, {{"HOME", ""}})
                         : RunCli(dir.path(), {"--config=" + path, "list"}, {}, {"HOME"});
    EXPECT_EQ(r.err, ConfigLine(path)) << empty;
    EXPECT_EQ(r.out, kListMissingKey) << empty;
    EXPECT_EQ(r.status, 1) << empty;
  }
}

// ---------------------------------------------------------------------------
// The file named by --config: its extension decides the format.

struct ExplicitCase {
  std::string name;     // the file name below the working directory
  std::string content;  // meant to switch verbose on when read in the named format
  bool read;
};

TEST(ConfigFlagTest, ExtensionNamesTheFormat) {
  const ExplicitCase cases[] = {
      {"c.json", "{\"verbose\": true}", true},
      {"c.json", "verbose: true\n", false},  // YAML is not JSON
      {"c.yaml", "verbose: true\n", true},
      {"c.yml", "verbose: true\n", true},
      {"c.toml", "verbose = true\n", true},
      {"c.toml", "verbose: true\n", false},  // nor is it TOML
      {"c.properties", "verbose=true\n", true},
      {"c.props", "verbose: true\n", true},
      {"c.prop", "verbose true\n", true},
      {"c.hcl", "verbose = true\n", true},
      {"c.tfvars", "verbose = true\n", true},
      {"c.dotenv", "VERBOSE=true\n", true},
      {"c.env", "export VERBOSE=1\n", true},
      {"c.ini", "verbose = true\n", true},
      {"c.ini", "[main]\nverbose = true\n", false},  // in a section, not top-level
      {"c.YAML", "verbose: true\n", false},          // extensions compare case-sensitively
      {"c.Json", "{\"verbose\": true}", false},
      {"c.conf", "verbose: true\n", false},
      {"config", "verbose: true\n", false},         // no extension
      {"c.", "verbose: true\n", false},             // ends with the dot
      {"d.yaml/config", "verbose: true\n", false},  // the dot is not in the last element
      {"sub/../c.yaml", "verbose: true\n", true},   // shown as given, not cleaned
      {"missing.yaml", "", false},
  };
  for (const auto& c : cases) {
    e2e::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/sub");
    if (c.name != "missing.yaml") dir.Write(c.name, c.content);
    const auto r = RunCli(dir.path(), {"list", "--config", c.name});
    EXPECT_EQ(r.err, c.read ? ConfigLine(c.name) : "") << c.name << ": " << c.content;
    EXPECT_EQ(r.out, kListMissingKey) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(ConfigFlagTest, PathIsTakenAsGivenWithoutTildeExpansion) {
  e2e::TempDir dir;
  dir.Write(".tolvex-cli.yaml", "verbose: true\n");  // must not be searched for
  dir.Write("x.yaml", "verbose: true\n");
  const auto not_expanded = RunCli(dir.path(), {"list", "--config", "~/x.yaml"});
  EXPECT_EQ(not_expanded.err, "");
  dir.Write("~/x.yaml", "verbose: true\n");
  const auto literal = RunCli(dir.path(), {"list", "--config", "~/x.yaml"});
  EXPECT_EQ(literal.err, ConfigLine("~/x.yaml"));
}

TEST(ConfigFlagTest, UnreadableFileGivesNoValues) {
  e2e::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/d.yaml");  // cannot be read as a file
  const auto r = RunCli(dir.path(), {"list", "-v", "--config", "d.yaml"});
  EXPECT_EQ(r.err, "未使用配置文件: read d.yaml: not a regular file\n");
  EXPECT_EQ(r.out, kListMissingKey);
  EXPECT_EQ(r.status, 1);
}

// ---------------------------------------------------------------------------
// Verbosity: flag, TOLVEX_VERBOSE, the file's key, default false.

struct VerboseCase {
  std::vector<std::string> flags;
  std::optional<std::string> env;   // TOLVEX_VERBOSE
  std::optional<std::string> file;  // the file's verbose value; absent: no such key
  bool line;
};

TEST(VerboseTest, ConfigLineFollowsTheResolvedSetting) {
  const VerboseCase cases[] = {
      {{}, std::nullopt, std::nullopt, false},
      {{"-v"}, std::nullopt, std::nullopt, true},
      {{"--verbose"}, std::nullopt, "false", true},
      {{"--verbose=false"}, "true", "true", false},  // given on the command line, even false
      {{"-v=0"}, "1", std::nullopt, false},
      {{}, "1", std::nullopt, true},
      {{}, "t", std::nullopt, true},
      {{}, "T", std::nullopt, true},
      {{}, "true", std::nullopt, true},
      {{}, "TRUE", std::nullopt, true},
      {{}, "True", std::nullopt, true},
      {{}, "yes", std::nullopt, false},
      {{}, "on", std::nullopt, false},
      {{}, "2", std::nullopt, false},
      {{}, " true", std::nullopt, false},
      {{}, "tRUE", std::nullopt, false},
      {{}, "false", "true", false},  // the environment before the file
      {{}, "", "true", true},        // an empty variable counts as unset
      {{}, std::nullopt, "true", true},
      {{}, std::nullopt, "yes", false},  // YAML reads yes as a text, which is not true
      {{}, std::nullopt, "\"true\"", true},
      {{}, std::nullopt, "\"yes\"", false},
      {{}, std::nullopt, "0", false},
      {{}, std::nullopt, "0.5", true},
      {{}, std::nullopt, "[true]", false},
  };
  for (const auto& c : cases) {
    e2e::TempDir home;
    const std::string path =
        home.Write(".tolvex-cli.yaml", c.file ? "verbose: " + *c.file + "\n" : "base-url: \n");
    Env env;
    if (c.env) env.push_back({"TOLVEX_VERBOSE", *c.env});
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto r = RunCli(home.path(), args, env);
    EXPECT_EQ(r.err, c.line ? ConfigLine(path) : "")
        << Join(args) << Describe(env) << " file: " << c.file.value_or("-");
    EXPECT_EQ(r.out, kListMissingKey) << Join(args);  // the line never goes to standard output
  }
}

// A file that was found or named but not used is still ignored; with
// verbosity on (never from the file itself, which gave nothing) one line
// names it and why. A file read with keys that no setting reads names them.
TEST(VerboseTest, AFileNotUsedIsNamedWithTheReason) {
  struct Case {
    std::string name, content;  // the file below $HOME
    std::string config;         // --config value; empty: the file is searched for
    Env env;
    std::string verbose_err;  // standard error with -v (or TOLVEX_VERBOSE)
  } cases[] = {
      {".tolvex-cli.yaml",
       "api-key: [unclosed\n",
       "",
       {},
       "未使用配置文件: $HOME/.tolvex-cli.yaml: yaml-cpp: error at line 2, column 1: end of "
       "sequence flow not found\n"},
      {".tolvex-cli.yaml",
       "verbose: [unclosed\n",
       "",
       {{"TOLVEX_VERBOSE", "true"}},
       "未使用配置文件: $HOME/.tolvex-cli.yaml: yaml-cpp: error at line 2, column 1: end of "
       "sequence flow not found\n"},
      {".tolvex-cli.yaml",
       "just text\n",
       "",
       {},
       "未使用配置文件: $HOME/.tolvex-cli.yaml: yaml: the top level is not a mapping\n"},
      {"c.json", "{\"api-key\": ", "c.json", {}, "未使用配置文件: c.json: json: unexpected EOF\n"},
      {"c.conf",
       "api-key: k\n",
       "c.conf",
       {},
       "未使用配置文件: unsupported configuration type \"conf\" of c.conf\n"},
      {"", "", "absent.yaml", {}, "未使用配置文件: open absent.yaml: No such file or directory\n"},
      // Read, but its keys are misspelt, or nested where no setting looks.
      {".tolvex-cli.yaml",
       "apikey: k\nBase_URL: http://127.0.0.1:1\n",
       "",
       {},
       "使用配置文件: $HOME/.tolvex-cli.yaml\n"
       "配置文件中未识别的键: apikey, base_url (可用的键: api-key, base-url, http-timeout, "
       "verbose)\n"},
      {"c.yaml",
       "main:\n  api-key: k\n",
       "c.yaml",
       {},
       "使用配置文件: c.yaml\n配置文件中未识别的键: main (可用的键: api-key, base-url, "
       "http-timeout, verbose)\n"},
  };
  for (const auto& c : cases) {
    e2e::TempDir home;
    if (!c.name.empty()) home.Write(c.name, c.content);
    std::vector<std::string> args = {"list"};
    if (!c.config.empty()) args.insert(args.end(), {"--config", c.config});
    const auto quiet = RunCli(home.path(), args);
    EXPECT_EQ(quiet.err, "") << c.name << ": " << c.content;
    if (c.env.empty()) args.push_back("-v");
    const auto verbose = RunCli(home.path(), args, c.env);
    std::string want = c.verbose_err;
    if (const std::size_t at = want.find("$HOME"); at != std::string::npos) {
      want.replace(at, 5, home.path());
    }
    EXPECT_EQ(verbose.err, want) << c.name << ": " << c.content;
    for (const auto* r : {&quiet, &verbose}) {
      EXPECT_EQ(r->out, kListMissingKey) << c.name << ": " << c.content;
      EXPECT_EQ(r->status, 1) << c.name << ": " << c.content;
    }
  }
}

// ---------------------------------------------------------------------------
// Base URL and key: flag (even empty), environment (when not empty), file
// key (any letter case), flag default.

// Three gateways, one per source. Each logs every request, whether it
// accepts the key or not, so the log tells which base URL and key won.
class PrecedenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* g : {&flag_gw_, &env_gw_, &file_gw_}) g->Post("/_reset");
  }
  // Which gateway received the model-list request, and with what key.
  std::string Winner() {
    std::string out;
    const std::pair<const char*, e2e::FakeGateway*> gws[] = {
        {"flag", &flag_gw_}, {"env", &env_gw_}, {"file", &file_gw_}};
    for (const auto& [name, g] : gws) {
      for (const auto& auth : ModelListAuth(*g)) out += std::string(name) + " " + auth + ";";
      g->Post("/_reset");
    }
    return out;
  }

  e2e::FakeGateway flag_gw_{{"--models", "alpha-model"}};
  e2e::FakeGateway env_gw_{{"--models", "alpha-model"}};
  e2e::FakeGateway file_gw_{{"--models", "alpha-model"}};
};

struct SourceCase {
  std::string name;
  std::vector<std::string> flags;
  Env env;
  std::string file;    // content of $HOME/.tolvex-cli.yaml; FILE_URL stands for its gateway
  std::string winner;  // Winner() after the run; "" when no request was made
};

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

TEST_F(PrecedenceTest, EachSettingTakesTheFirstSourceThatHasAValue) {
  // FLAG_URL, ENV_URL and FILE_URL stand for the three gateways' addresses.
  const SourceCase cases[] = {
      {"all three",
       {"-u", "FLAG_URL", "-k", "kf"},
       {{"TOLVEX_BASE-URL", "ENV_URL"}, {"TOLVEX_API_KEY", "ke"}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "flag Bearer kf;"},
      {"long flags with =",
       {"--base-url=FLAG_URL", "--api-key=kf"},
       {{"TOLVEX_BASE-URL", "ENV_URL"}, {"TOLVEX_API_KEY", "ke"}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "flag Bearer kf;"},
      {"environment over file",
       {},
       {{"TOLVEX_BASE-URL", "ENV_URL"}, {"TOLVEX_API_KEY", "ke"}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "env Bearer ke;"},
      {"empty environment is unset",
       {},
       {{"TOLVEX_BASE-URL", ""}, {"TOLVEX_API_KEY", ""}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "file Bearer kfile;"},
      {"file alone", {}, {}, "base-url: FILE_URL\napi-key: kfile\n", "file Bearer kfile;"},
      {"file keys in any case",
       {},
       {},
       "Base-URL: FILE_URL\nAPI-KEY: kfile\n",
       "file Bearer kfile;"},
      {"sources mixed per setting",
       {"-k", "kf"},
       {{"TOLVEX_BASE-URL", "ENV_URL"}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "env Bearer kf;"},
      {"key from file, URL from flag",
       {"-u", "FLAG_URL"},
       {{"TOLVEX_API_KEY", ""}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "flag Bearer kfile;"},
      // Only TOLVEX_BASE-URL and TOLVEX_API_KEY are read.
      {"other spellings ignored",
       {},
       {{"TOLVEX_BASE_URL", "ENV_URL"}, {"TOLVEX_API-KEY", "ke"}, {"TOLVEX_APIKEY", "ke"}},
       "base-url: FILE_URL\napi-key: kfile\n",
       "file Bearer kfile;"},
      {"file key numeric", {}, {}, "base-url: FILE_URL\napi-key: 12345\n", "file Bearer 12345;"},
      {"flags before the command word",
       {"-u", "FLAG_URL", "-k", "kf", "list"},
       {},
       "base-url: FILE_URL\napi-key: kfile\n",
       "flag Bearer kf;"},
      // An empty base URL given on the command line wins too; no gateway hears of it.
      {"empty URL flag",
       {"--base-url", "", "-k", "kf"},
       {{"TOLVEX_BASE-URL", "ENV_URL"}},
       "base-url: FILE_URL\n",
       ""},
  };
  for (const auto& c : cases) {
    e2e::TempDir home;
    auto fill = [&](std::string s) {
      ReplaceAll(s, "FLAG_URL", flag_gw_.url());
      ReplaceAll(s, "ENV_URL", env_gw_.url());
      ReplaceAll(s, "FILE_URL", file_gw_.url());
      return s;
    };
    home.Write(".tolvex-cli.yaml", fill(c.file));
    std::vector<std::string> args;
    for (const auto& f : c.flags) args.push_back(fill(f));
    if (std::find(args.begin(), args.end(), "list") == args.end())
      args.insert(args.begin(), "list");
    args.insert(args.end(), {"-f", "names"});
    Env env;
    for (const auto& [k, v] : c.env) env.push_back({k, fill(v)});
    const auto r = RunCli(home.path(), args, env);
    EXPECT_EQ(Winner(), c.winner) << c.name << "\nout: " << r.out << "\nerr: " << r.err;
    if (c.winner.empty()) {
      EXPECT_EQ(r.out.rfind("获取模型列表失败: ", 0), 0u) << c.name << "\n" << r.out;
      EXPECT_EQ(r.status, 1) << c.name;
    }
  }
}

TEST_F(PrecedenceTest, EmptyKeyFromAnySourceEndsWithTheMissingKeyMessage) {
  const SourceCase cases[] = {
      {"empty flag beats environment and file",
       {"--api-key="},
       {{"TOLVEX_API_KEY", "ke"}},
       "api-key: kfile\n",
       ""},
      {"empty short flag", {"-k", ""}, {{"TOLVEX_API_KEY", "ke"}}, "api-key: kfile\n", ""},
      {"nothing anywhere", {}, {}, "other: 1\n", ""},
      {"empty environment, no file key", {}, {{"TOLVEX_API_KEY", ""}}, "other: 1\n", ""},
      {"empty file value", {}, {}, "api-key: \"\"\n", ""},
      {"list value is no text", {}, {}, "api-key: [a, b]\n", ""},
      {"mapping value is no text", {}, {}, "api-key:\n  x: 1\n", ""},
  };
  for (const auto& c : cases) {
    e2e::TempDir home;
    home.Write(".tolvex-cli.yaml", c.file);
    std::vector<std::string> args = {"list", "-u", flag_gw_.url()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto r = RunCli(home.path(), args, c.env);
    EXPECT_EQ(r.out, kListMissingKey) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(Winner(), "") << c.name;
  }
}

TEST_F(PrecedenceTest, RightKeyListsAndWrongKeyShowsTheGatewayError) {
  e2e::TempDir home;
  const auto ok =
      RunCli(home.path(), {"list", "-f", "names", "-u", flag_gw_.url(), "-k", "test-key"});
  EXPECT_EQ(ok.out, "alpha-model\n");
  EXPECT_EQ(ok.status, 0);
  // Surplus positional words change nothing.
  const auto extra = RunCli(home.path(), {"list", "extra", "-f", "names", "words", "-u",
                                          flag_gw_.url(), "-k", "test-key"});
  EXPECT_EQ(extra.out, ok.out);
  EXPECT_EQ(extra.status, 0);

  const auto wrong = RunCli(home.path(), {"list", "-u", flag_gw_.url(), "-k", "wrong"});
  EXPECT_EQ(wrong.out.rfind("获取模型列表失败: API错误 401: ", 0), 0u) << wrong.out;
  EXPECT_NE(wrong.out.find("invalid api key"), std::string::npos) << wrong.out;
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(Winner(), "flag Bearer test-key;flag Bearer test-key;flag Bearer wrong;");
}

}  // namespace
