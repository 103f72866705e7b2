// The example configuration files of examples/, as a user would use them:
// named by --config, or copied into the home directory. Each names the same
// gateway and key; the test points the gateway at a fake one that accepts
// only that key, so a file whose keys were not read fails loudly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

constexpr char kExampleURL[] = "https://tolvex.example.com";
constexpr char kExampleKey[] = "sk-example-key";
constexpr char kMissingKey[] = "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";

// The example file, with its gateway URL replaced by url; empty when the
// file is missing or no longer names the example gateway.
std::string Example(const std::string& name, const std::string& url) {
  const char* root = std::getenv("TOLVEX_SOURCE_DIR");
  std::string text = e2e::ReadFile(std::string(root ? root : ".") + "/examples/" + name);
  const std::size_t at = text.find(kExampleURL);
  if (at == std::string::npos) return "";
  return text.replace(at, sizeof(kExampleURL) - 1, url);
}

e2e::RunResult List(const e2e::TempDir& home, std::vector<std::string> args) {
  e2e::RunOptions opts;
  opts.args = std::move(args);
  opts.args.insert(opts.args.end(), {"list", "-f", "names"});
  opts.timeout_seconds = 20;
  return e2e::Run(opts, home.path());
}

class ExamplesTest : public ::testing::Test {
 protected:
  e2e::FakeGateway gateway_{{"--key", kExampleKey, "--models", "qwen-max,deepseek-chat"}};
};

// Named by --config, each file is read in the format of its extension.
TEST_F(ExamplesTest, EachFormatGivesAllThreeSettingsThroughConfig) {
  for (const char* name :
       {"tolvex-cli.yaml", "tolvex-cli.toml", "tolvex-cli.json", "tolvex-cli.env"}) {
    e2e::TempDir home;
    const std::string text = Example(name, gateway_.url());
    ASSERT_FALSE(text.empty()) << name << " is missing or names no example gateway";
    const std::string path = home.Write(name, text);
    const e2e::RunResult r = List(home, {"--config", path});
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "qwen-max\ndeepseek-chat\n") << name;
    EXPECT_EQ(r.err, "使用配置文件: " + path + "\n") << name;
  }
}

// Found in the home directory, a file is read as YAML whatever its name:
// the YAML and JSON examples work there, the TOML one gives no settings.
TEST_F(ExamplesTest, InTheHomeDirectoryOnlyYamlAndJsonWork) {
  struct Case {
    const char* example;
    const char* home_name;
    bool read;
  };
  const Case cases[] = {
      {"tolvex-cli.yaml", ".tolvex-cli.yaml", true},
      {"tolvex-cli.json", ".tolvex-cli.json", true},
      {"tolvex-cli.toml", ".tolvex-cli.toml", false},
  };
  for (const Case& c : cases) {
    e2e::TempDir home;
    const std::string path = home.Write(c.home_name, Example(c.example, gateway_.url()));
    const e2e::RunResult r = List(home, {});
    if (c.read) {
      EXPECT_EQ(r.status, 0) << c.home_name << "\n" << r.out << r.err;
      EXPECT_EQ(r.out, "qwen-max\ndeepseek-chat\n") << c.home_name;
      EXPECT_EQ(r.err, "使用配置文件: " + path + "\n") << c.home_name;
    } else {
      EXPECT_EQ(r.status, 1) << c.home_name;
      EXPECT_EQ(r.out, kMissingKey) << c.home_name;
      EXPECT_EQ(r.err, "") << c.home_name;
    }
  }
}

// The flag beats the file: a wrong key on the command line is used, and the
// gateway refuses it.
TEST_F(ExamplesTest, FlagWinsOverTheFile) {
  e2e::TempDir home;
  home.Write(".tolvex-cli.yaml", Example("tolvex-cli.yaml", gateway_.url()));
  const e2e::RunResult r = List(home, {"-k", "other-key"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out,
            "获取模型列表失败: API错误 401: "
            "{\"error\":{\"message\":\"invalid api key\",\"type\":\"invalid_request_error\"}}\n");
}

}  // namespace
