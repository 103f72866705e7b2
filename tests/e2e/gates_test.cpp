// Gates for CI at the end of a call-all run: one line per gate after the
// report (green when it held, red when not), and status 1 when one failed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Where the first gate line begins ("✓ --" or "✗ --" at the start of a line,
// possibly after a colour sequence), or npos.
std::size_t GateStart(const std::string& out) {
  std::size_t at = std::string::npos;
  for (const std::string mark : {"\n✓ --", "\n✗ --", "\n\x1b[32m✓ --", "\n\x1b[31m✗ --"}) {
    at = std::min(at, out.find(mark));
  }
  return at == std::string::npos ? at : at + 1;
}

// The text from the first gate line on, with the measured figures (after
// "最大延迟 " and the like) replaced by "<D>"; empty when there is none.
std::string GateTail(const std::string& out) {
  const std::size_t at = GateStart(out);
  if (at == std::string::npos) return "";
  std::string tail = out.substr(at);
  for (const std::string marker :
       {"最大延迟 ", "最大 p90 延迟 ", "最大首 token 时间 ", "最大 p90 首 token 时间 "}) {
    for (std::size_t p = tail.find(marker); p != std::string::npos; p = tail.find(marker, p)) {
      p += marker.size();
      const std::size_t end = tail.find_first_of(" ,", p);
      tail.replace(p, end - p, "<D>");
    }
  }
  return tail;
}

class GatesTest : public e2e::CallAllFixture {
 protected:
  GatesTest() {
    const json scenario = {{"models", {"ok-1", "ok-2", "slow", "bad", "empty"}},
                           {"per_model",
                            {{"slow", {{"delay_ms", 400}}},
                             {"bad", {{"status", 500}, {"body", "down"}}},
                             {"empty", {{"content", ""}}}}}};
    Start(scenario);
  }

  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts = {}) {
    return RunCallAll(args, std::move(opts));
  }
};

TEST_F(GatesTest, LinesAfterTheReportAndTheStatusTheyGive) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
    int status;
  } cases[] = {
      // No gate: no line, and the status stays 0 whatever failed.
      {{}, "", 0},
      {{"--match", "."}, "", 0},
      // Held.
      {{"--min-success", "4"}, "✓ --min-success 通过: 成功 4/5, 要求至少 4\n", 0},
      {{"--max-latency", "10s"}, "✓ --max-latency 通过: 最大延迟 <D>, 上限 10s\n", 0},
      // Failed.
      {{"--min-success", "100%"}, "✗ --min-success 未通过: 成功 4/5 (80.0%), 要求至少 100%\n", 1},
      {{"--max-latency", "200ms"},
       "✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 <D> (slow), 上限 200ms\n",
       1},
      {{"--fail-on", "warning"},
       "✗ --fail-on warning 未通过: 成功 3/5 (60.0%), 要求至少 100%\n",
       1},
      // Both gates: both held, one failed, both failed.
      {{"--max-latency", "10s", "--min-success", "80%"},
       "✓ --max-latency 通过: 最大延迟 <D>, 上限 10s\n"
       "✓ --min-success 通过: 成功 4/5 (80.0%), 要求至少 80%\n",
       0},
      {{"--min-success", "80%", "--max-latency", "200ms"},
       "✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 <D> (slow), 上限 200ms\n"
       "✓ --min-success 通过: 成功 4/5 (80.0%), 要求至少 80%\n",
       1},
      {{"--max-latency", "200ms", "--min-success", "4", "--fail-on", "warning"},
       "✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 <D> (slow), 上限 200ms\n"
       "✗ --min-success 未通过: 成功 3/5, 要求至少 4\n",
       1},
      // After the JSON and the save message alike.
      {{"--json", "--save", "r.json", "--min-success", "5"},
       "✗ --min-success 未通过: 成功 4/5, 要求至少 5\n",
       1},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Join(c.args) << "\n" << r.out;
    EXPECT_EQ(r.err, "") << Join(c.args);
    EXPECT_EQ(GateTail(r.out), c.tail) << Join(c.args) << "\n" << r.out;
    if (!c.tail.empty()) {
      // The report (or the save message) comes whole before the lines.
      const std::string before = r.out.substr(0, GateStart(r.out));
      const bool saved = Join(c.args).find("--save") != std::string::npos;
      EXPECT_TRUE(
          before.ends_with(saved ? "\n]\n\n✓ 结果已保存到: r.json\n" : "Hello from slow.\n"))
          << Join(c.args) << "\n"
          << r.out;
    }
  }
}

// Streamed and repeated calls: with --repeat the time limits hold each
// model's p90, and with --fail-on warning a warned call counts as failed for
// every gate.
class MeasuredGatesTest : public GatesTest {
 protected:
  MeasuredGatesTest() {
    const std::string cut_stream =
        R"(data: {"choices":[{"index":0,"delta":{"content":"cut"},"finish_reason":null}]})"
        "\n\n"
        R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"length"}]})"
        "\n\ndata: [DONE]\n\n";
    const std::string cut_whole =
        R"({"choices":[{"index":0,"message":{"role":"assistant","content":"cut"},)"
        R"("finish_reason":"length"}]})";
    // A slow model, and a slower one whose answers are cut short.
    const json scenario = {
        {"models", {"quick", "slow", "cut-slow", "blank"}},
        {"per_model",
         {{"slow", {{"delay_ms", 300}}},
          {"cut-slow", {{"delay_ms", 600}, {"raw_body", cut_whole}, {"raw_stream", {cut_stream}}}},
          {"blank", {{"content", ""}}}}}};
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  }
};

TEST_F(MeasuredGatesTest, P90PerModelWithRepeatsAndWarningsFailEveryGate) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
    int status;
  } cases[] = {
      // Per model p90 with --repeat, whole or streamed.
      {{"--repeat", "2", "--max-latency", "200ms"},
       "✗ --max-latency 未通过: 2 个模型超过上限, 最大 p90 延迟 <D> (cut-slow), 上限 200ms\n",
       1},
      {{"--repeat", "2", "--max-latency", "10s", "--stream"},
       "✓ --max-latency 通过: 最大 p90 延迟 <D>, 上限 10s\n",
       0},
      {{"--repeat", "2", "--stream", "--max-ttft", "200ms"},
       "✗ --max-ttft 未通过: 2 个模型超过上限, 最大 p90 首 token 时间 <D> (cut-slow), 上限 200ms\n",
       1},
      // The warned calls (cut-slow, blank) count as failed in every gate.
      {{"--repeat", "2", "--max-latency", "200ms", "--fail-on", "warning"},
       "✗ --max-latency 未通过: 1 个模型超过上限, 最大 p90 延迟 <D> (slow), 上限 200ms\n"
       "✗ --fail-on warning 未通过: 成功 4/8 (50.0%), 要求至少 100%\n",
       1},
      {{"--repeat", "2", "--stream", "--max-ttft", "200ms", "--fail-on", "warning", "--min-success",
        "50%"},
       "✗ --max-ttft 未通过: 1 个模型超过上限, 最大 p90 首 token 时间 <D> (slow), 上限 200ms\n"
       "✓ --min-success 通过: 成功 4/8 (50.0%), 要求至少 50%\n",
       1},
      // Streamed calls one by one: the slow warned call is no success.
      {{"--stream", "--max-latency", "500ms"},
       "✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 <D> (cut-slow), 上限 500ms\n",
       1},
      {{"--stream", "--max-latency", "500ms", "--fail-on", "warning", "--min-success", "2"},
       "✓ --max-latency 通过: 最大延迟 <D>, 上限 500ms\n"
       "✓ --min-success 通过: 成功 2/4, 要求至少 2\n",
       0},
      {{"--stream", "--fail-on", "warning"},
       "✗ --fail-on warning 未通过: 成功 2/4 (50.0%), 要求至少 100%\n",
       1},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Join(c.args) << "\n" << r.out;
    EXPECT_EQ(r.err, "") << Join(c.args);
    EXPECT_EQ(GateTail(r.out), c.tail) << Join(c.args) << "\n" << r.out;
    // The lines come after the whole report, its per-model section last.
    const std::size_t section = r.out.find("性能指标");
    ASSERT_NE(section, std::string::npos) << Join(c.args) << "\n" << r.out;
    EXPECT_LT(section, GateStart(r.out)) << Join(c.args);
  }
}

TEST_F(GatesTest, GreenWhenHeldRedWhenFailedOnATerminal) {
  e2e::RunOptions opts;
  opts.stdout_pty = true;
  const e2e::RunResult r = Run({"--min-success", "4", "--max-latency", "200ms"}, opts);
  EXPECT_EQ(r.status, 1);
  std::string out = r.out;
  for (std::size_t p; (p = out.find("\r\n")) != std::string::npos;) out.replace(p, 2, "\n");
  EXPECT_EQ(GateTail(out),
            "\x1b[31m✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 <D> (slow), 上限 200ms\n"
            "\x1b[0m\x1b[32m✓ --min-success 通过: 成功 4/5, 要求至少 4\n\x1b[0m")
      << out;
}

TEST_F(GatesTest, NoTargetLeavesOnlyTheGates) {
  const e2e::RunResult r = Run({"--match", "nothing", "--min-success", "1"});
  EXPECT_EQ(r.out, "未找到匹配的模型\n✗ --min-success 未通过: 成功 0/0, 要求至少 1\n");
  EXPECT_EQ(r.status, 1);
  const e2e::RunResult share = Run({"--match", "nothing", "--min-success", "100%"});
  EXPECT_EQ(share.out, "未找到匹配的模型\n✓ --min-success 通过: 成功 0/0 (0.0%), 要求至少 100%\n");
  EXPECT_EQ(share.status, 0);
}

TEST_F(GatesTest, BadValuesAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--max-latency", "30"},
       "错误: --max-latency 的值无效: \"30\" (应为大于 0 的时长，如 30s, 1500ms)\n"},
      {{"--max-ttft", "2s"}, "错误: --max-ttft 需要 --stream\n"},
      {{"--min-success", "half"},
       "错误: --min-success 的值无效: \"half\" (应为成功调用数 N 或 0 到 100 的比例 N%)\n"},
      {{"--fail-on", "error"}, "错误: --fail-on 的值无效: \"error\" (只支持 warning)\n"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << Join(c.args);
    EXPECT_EQ(r.status, 1) << Join(c.args);
  }
  EXPECT_EQ(Stats()["requests"], 0);
}

}  // namespace
