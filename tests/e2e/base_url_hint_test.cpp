// A base URL given with the API's "/v1" or a trailing slash: the request
// stays as the client builds it, and a 404 from the model list is followed by
// one yellow line naming the URL asked for and the base URL to use. Any other
// failure, or a base URL without such an ending, gets no such line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

const std::string kNoEndpoint =
    "获取模型列表失败: API错误 404: "
    "{\"error\":{\"message\":\"no such endpoint\",\"type\":\"invalid_request_error\"}}\n";

e2e::RunResult RunCli(std::vector<std::string> args, bool pty = false) {
  e2e::TempDir home;
  e2e::RunOptions opts;
  opts.args = std::move(args);
  opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
  opts.stdout_pty = pty;
  opts.timeout_seconds = 20;
  return e2e::Run(opts, home.path());
}

std::string Hint(const std::string& requested, const std::string& base, const std::string& cut) {
  return "提示: 请求的地址是 " + requested + "，请将基础URL 改为 " + base + " (去掉末尾的 " + cut +
         ")\n";
}

TEST(BaseURLHintTest, A404FromTheModelListNamesTheURLAndTheBaseToUse) {
  e2e::FakeGateway gw({"--models", "m1"});
  const std::string g = gw.url();
  const std::string closed = "http://127.0.0.1:" + std::to_string(e2e::ClosedPort());
  struct Case {
    std::string base;
    std::string out;
  } cases[] = {
      {g + "/v1", kNoEndpoint + Hint(g + "/v1/v1/models", g, "/v1")},
      {g + "/", kNoEndpoint + Hint(g + "//v1/models", g, "/")},
      {g + "/v1/", kNoEndpoint + Hint(g + "/v1//v1/models", g, "/v1/")},
      {g + "/api/v1", kNoEndpoint + Hint(g + "/api/v1/v1/models", g + "/api", "/v1")},
      // A 404 without such an ending, and a failure that is no 404 with one.
      {g + "/api", kNoEndpoint},
      {closed + "/v1", "获取模型列表失败: Get \"" + closed + "/v1/v1/models\": dial tcp " +
                           closed.substr(7) + ": connect: connection refused\n"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"list", "call-all"}) {
      std::vector<std::string> args = {command, "-u", c.base};
      if (command == "call-all") args.insert(args.end(), {"-m", "hi"});
      const e2e::RunResult r = RunCli(args);
      EXPECT_EQ(r.out, c.out) << command << " " << c.base;
      EXPECT_EQ(r.err, "") << command << " " << c.base;
      EXPECT_EQ(r.status, 1) << command << " " << c.base;
    }
  }
  // The request is the one the base URL gives, unchanged.
  const std::string log = gw.Get("/_requests");
  EXPECT_NE(log.find("\"path\":\"/v1/v1/models\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"path\":\"//v1/models\""), std::string::npos) << log;
}

TEST(BaseURLHintTest, TheHintIsYellowOnATerminal) {
  e2e::FakeGateway gw({"--models", "m1"});
  const std::string g = gw.url();
  const e2e::RunResult r = RunCli({"list", "-u", g + "/v1"}, true);
  EXPECT_EQ(r.out, "\x1b[31m" + kNoEndpoint + "\x1b[0m\x1b[33m" +
                       Hint(g + "/v1/v1/models", g, "/v1") + "\x1b[0m");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
