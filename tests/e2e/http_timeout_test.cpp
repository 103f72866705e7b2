// --http-timeout as the user meets it: the client's overall limit for every
// command, from the flag, TOLVEX_HTTP_TIMEOUT or the file key http-timeout,
// and refused before any request when it is no whole number of seconds.
// The limits here are 1 second against answers that take 2 to 3 seconds.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kRule = "────────────────────────────────────────────────────────────";
const std::string kHeadersLimit =
    "context deadline exceeded (client time limit exceeded while awaiting headers)";
const std::string kBodyLimit =
    "context deadline exceeded (client time limit or cancellation while reading body)";

class HttpTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "streamed" sends its first piece at once and the next two 1.5 s apart;
    // "slow" answers after 3 s, "late" after 2 s; the model list is immediate.
    const json scenario = {{"models", {"slow"}},
                           {"per_model",
                            {{"streamed", {{"chunks", {"a", "b", "c"}}, {"chunk_delay_ms", 1500}}},
                             {"slow", {{"delay_ms", 3000}}},
                             {"late", {{"delay_ms", 2000}}}}}};
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  }

  // tolvex-cli ARGS... -u URL, with the gateway's key unless env sets another.
  e2e::RunResult Run(std::vector<std::string> args, const Env& env = {},
                     const std::string& url = "") {
    e2e::RunOptions opts;
    opts.args = std::move(args);
    opts.args.insert(opts.args.end(), {"-u", url.empty() ? gateway_->url() : url});
    opts.env = {{"TOLVEX_API_KEY", "test-key"}};
    opts.env.insert(opts.env.end(), env.begin(), env.end());
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }

  std::string ChatUrl() const { return gateway_->url() + "/v1/chat/completions"; }
  int Requests() const { return json::parse(gateway_->Get("/_stats"))["requests"]; }

  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
};

TEST_F(HttpTimeoutTest, AOneSecondLimitCutsSlowerAnswersInEveryCommand) {
  const std::string header = "模型: streamed\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n";
  const e2e::RunResult streamed = Run({"call", "streamed", "-m", "hi", "--http-timeout", "1"});
  EXPECT_EQ(streamed.out, header + "a\n" + kRule + "\n调用失败: " + kBodyLimit + "\n");
  EXPECT_EQ(streamed.status, 1);

  const e2e::RunResult whole = Run({"call", "slow", "-m", "hi", "--json", "--http-timeout", "1"});
  EXPECT_EQ(whole.out, "调用失败: Post \"" + ChatUrl() + "\": " + kHeadersLimit + "\n");
  EXPECT_EQ(whole.status, 1);

  e2e::TempDir other;
  e2e::FakeGateway slow_list(
      {"--scenario", e2e::WriteScenario(other, R"({"models_delay_ms":3000})")});
  const e2e::RunResult list = Run({"list", "--http-timeout", "1"}, {}, slow_list.url());
  EXPECT_EQ(list.out,
            "获取模型列表失败: Get \"" + slow_list.url() + "/v1/models\": " + kHeadersLimit + "\n");
  EXPECT_EQ(list.status, 1);
}

// A call of call-all ends at whichever comes first, the -t deadline or the
// client's limit, each with its own text.
TEST_F(HttpTimeoutTest, CallAllEndsEachCallAtTheEarlierLimit) {
  struct Case {
    std::vector<std::string> limits;
    std::string cause;
  } cases[] = {
      {{"-t", "10", "--http-timeout", "1"}, kHeadersLimit},
      {{"-t", "1", "--http-timeout", "10"}, "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"call-all", "-m", "hi", "--json"};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    const e2e::RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.limits[1] << r.out << r.err;
    const json results = e2e::JsonPart(r.out);
    ASSERT_EQ(results.size(), 1u) << r.out;
    EXPECT_EQ(results[0]["success"], false) << c.limits[1];
    EXPECT_EQ(results[0]["error"], "Post \"" + ChatUrl() + "\": " + c.cause) << c.limits[1];
  }
}

// The flag, then TOLVEX_HTTP_TIMEOUT when not empty, then the file key (any
// letter case), then 60. A limit of 1 cuts "late" (2 s); where a refused
// value wins, the message quotes it at once, which shows the source.
TEST_F(HttpTimeoutTest, TakenFromTheFirstSourceThatHasAValue) {
  const std::string cut = "调用失败: Post \"" + ChatUrl() + "\": " + kHeadersLimit + "\n";
  const std::string refused = "错误: --http-timeout 必须是大于 0 的整数(秒)，当前值: ";
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    Env env;
    std::string file;  // $HOME/.tolvex-cli.yaml
    std::string want;  // standard output
  } cases[] = {
      {"flag", {"--http-timeout", "1"}, {}, "", cut},
      {"environment", {}, {{"TOLVEX_HTTP_TIMEOUT", "1"}}, "", cut},
      {"file", {}, {}, "http-timeout: 1\n", cut},
      {"file key in capitals", {}, {}, "HTTP-Timeout: 1\n", cut},
      {"flag over environment and file",
       {"--http-timeout", "0"},
       {{"TOLVEX_HTTP_TIMEOUT", "x"}},
       "http-timeout: y\n",
       refused + "\"0\"\n"},
      {"flag with =", {"--http-timeout=0"}, {}, "http-timeout: y\n", refused + "\"0\"\n"},
      {"environment over file",
       {},
       {{"TOLVEX_HTTP_TIMEOUT", "x"}},
       "http-timeout: y\n",
       refused + "\"x\"\n"},
      {"empty environment is unset",
       {},
       {{"TOLVEX_HTTP_TIMEOUT", ""}},
       "http-timeout: y\n",
       refused + "\"y\"\n"},
      {"the hyphen spelling is not read",
       {},
       {{"TOLVEX_HTTP-TIMEOUT", "x"}},
       "http-timeout: y\n",
       refused + "\"y\"\n"},
  };
  for (const Case& c : cases) {
    home_.Write(".tolvex-cli.yaml", c.file);
    std::vector<std::string> args = {"call", "late", "-m", "hi", "--json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const e2e::RunResult r = Run(args, c.env);
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
  // With nothing set the limit is 60 seconds, and "late" answers.
  home_.Write(".tolvex-cli.yaml", "");
  const e2e::RunResult r = Run({"call", "late", "-m", "hi", "--json"});
  EXPECT_EQ(json::parse(r.out, nullptr, false)["choices"][0]["message"]["content"],
            "Hello from late.")
      << r.out;
  EXPECT_EQ(r.status, 0);
}

// Below 1, a fraction or no number at all: one red line and status 1 in every
// command, before any request.
TEST_F(HttpTimeoutTest, ValuesThatAreNoWholeSecondsAreRefusedBeforeAnyRequest) {
  const std::string refused = "错误: --http-timeout 必须是大于 0 的整数(秒)，当前值: ";
  struct Case {
    std::vector<std::string> flags;
    Env env;
    std::string file;
    std::string shown;  // the value as the message quotes it
  } cases[] = {
      {{"--http-timeout", "0"}, {}, "", "\"0\""},
      {{"--http-timeout=-5"}, {}, "", "\"-5\""},
      {{}, {{"TOLVEX_HTTP_TIMEOUT", "abc"}}, "", "\"abc\""},
      {{}, {{"TOLVEX_HTTP_TIMEOUT", "1.5"}}, "", "\"1.5\""},
      {{}, {{"TOLVEX_HTTP_TIMEOUT", " 5"}}, "", "\" 5\""},
      {{}, {{"TOLVEX_HTTP_TIMEOUT", "99999999999999999999"}}, "", "\"99999999999999999999\""},
      {{}, {}, "http-timeout: 0\n", "\"0\""},
      {{}, {}, "http-timeout: ten\n", "\"ten\""},
      {{}, {}, "http-timeout: 2.5\n", "\"2.5\""},
      {{}, {}, "http-timeout: [1]\n", "\"\""},
      {{}, {{"TOLVEX_HTTP_TIMEOUT", "\x1b[31m"}}, "", "\"\\x1b[31m\""},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"call", "m", "-m", "hi"}, {"call-all", "-m", "hi"}};
  for (const Case& c : cases) {
    home_.Write(".tolvex-cli.yaml", c.file);
    for (const auto& command : commands) {
      std::vector<std::string> args = command;
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      const e2e::RunResult r = Run(args, c.env);
      EXPECT_EQ(r.out, refused + c.shown + "\n") << command[0] << " " << c.shown;
      EXPECT_EQ(r.err, "") << command[0] << " " << c.shown;
      EXPECT_EQ(r.status, 1) << command[0] << " " << c.shown;
    }
  }
  // A missing key is told first, as without the flag.
  const e2e::RunResult no_key = Run({"list", "--http-timeout", "0", "-k", ""});
  EXPECT_EQ(no_key.out, "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n");
  EXPECT_EQ(no_key.status, 1);
  // On the command line the flag takes integers only, as every integer flag does.
  const e2e::RunResult word = Run({"list", "--http-timeout", "abc"});
  EXPECT_EQ(word.out, "");
  EXPECT_EQ(word.err.rfind("Error: invalid argument \"abc\" for \"--http-timeout\" flag: ", 0), 0u)
      << word.err;
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(Requests(), 0);
}

}  // namespace
