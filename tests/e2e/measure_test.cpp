// call-all in its measurement mode (--stream, --repeat, --warmup, --sort)
// against the fake gateway: what each record carries, how often each model
// is called, the refusal of "stream_options", and the refusals of bad values.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;

class MeasureTest : public e2e::CallAllFixture {
 protected:
  MeasureTest() {
    const json scenario = {{"models", {"plain", "thinker", "no-usage", "refuser"}},
                           {"default", {{"chunks", {"a", "b", "c"}}}},
                           {"per_model",
                            {{"thinker", {{"reasoning_chunks", {"let me ", "think"}}}},
                             {"no-usage", {{"stream_usage", false}}},
                             {"refuser", {{"refuse_stream_options", true}}}}}};
    Start(scenario);
  }

  e2e::RunResult Run(const std::vector<std::string>& args) { return RunCallAll(args); }

  // The chat requests the gateway got, per model, and how many of them
  // carried "stream_options".
  std::map<std::string, std::pair<int, int>> ChatRequests() const {
    std::map<std::string, std::pair<int, int>> per_model;
    for (const json& r : json::parse(gateway_->Get("/_requests"))) {
      if (r["path"] != "/v1/chat/completions") continue;
      const json body = json::parse(r["body"].get<std::string>());
      auto& [all, with_options] = per_model[body["model"].get<std::string>()];
      ++all;
      if (body.contains("stream_options")) ++with_options;
    }
    return per_model;
  }
};

// The members of a record with the times taken out: they vary from run to
// run, and their relations are checked apart.
json Untimed(json r) {
  for (const char* key : {"latency", "response_time", "ttft", "ttfc", "tpot", "tokens_per_s"}) {
    if (r.contains(key)) r[key] = "<T>";
  }
  return r;
}

TEST_F(MeasureTest, StreamedRecordsCarryTheMeasuredMembers) {
  const e2e::RunResult run = Run({"--stream", "--json", "-w", "1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const json records = e2e::JsonPart(run.out);
  ASSERT_TRUE(records.is_array()) << run.out;
  std::map<std::string, json> by_model;
  for (const json& r : records) by_model[r["model"].get<std::string>()] = r;
  const auto base = [](const std::string& model, int in, int out, const json& more) {
    json r{{"model", model},    {"provider", "unknown"}, {"channel", "unknown"},
           {"content", "abc"},  {"latency", "<T>"},      {"tokens_in", in},
           {"tokens_out", out}, {"success", true},       {"response_time", "<T>"},
           {"ttft", "<T>"},     {"ttfc", "<T>"}};
    r.update(more);
    return r;
  };
  struct Case {
    std::string model;
    json want;
  } cases[] = {
      // Usage present: tokens from it (reasoning tokens 0 as sent), no estimate.
      {"plain", base("plain", 1, 3,
                     {{"tpot", "<T>"},
                      {"tokens_per_s", "<T>"},
                      {"reasoning_tokens", 0},
                      {"finish_reason", "stop"}})},
      // A reasoning model: reasoning first, its tokens from the usage details.
      {"thinker", base("thinker", 1, 5,
                       {{"tpot", "<T>"},
                        {"tokens_per_s", "<T>"},
                        {"reasoning", "let me think"},
                        {"reasoning_tokens", 2},
                        {"finish_reason", "stop"}})},
      // No usage: the pieces are counted and the count is marked estimated.
      {"no-usage", base("no-usage", 0, 3,
                        {{"tokens_estimated", true},
                         {"tpot", "<T>"},
                         {"tokens_per_s", "<T>"},
                         {"finish_reason", "stop"}})},
      // Refused with stream_options, called again without: estimated too.
      {"refuser", base("refuser", 0, 3,
                       {{"tokens_estimated", true}, {"tpot", "<T>"}, {"tokens_per_s", "<T>"}})},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(by_model.count(c.model)) << c.model << "\n" << run.out;
    const json& got = by_model[c.model];
    // nlohmann keeps keys sorted, so the order is checked on the text.
    EXPECT_EQ(Untimed(got), c.want) << c.model;
    const int64_t latency = got["latency"], ttft = got["ttft"], ttfc = got["ttfc"];
    EXPECT_LE(ttft, ttfc) << c.model;
    EXPECT_LE(ttfc, latency) << c.model;
    EXPECT_EQ(got["tpot"].get<int64_t>(), (latency - ttft) / (got["tokens_out"].get<int64_t>() - 1))
        << c.model;
  }
  EXPECT_LT(by_model["thinker"]["ttft"].get<int64_t>(), by_model["thinker"]["ttfc"].get<int64_t>());
  // The members keep the record's order: the measured ones after the others.
  const std::size_t success = run.out.find("\"success\": true");
  const std::size_t ttft = run.out.find("\"ttft\": ", success);
  const std::size_t reasoning = run.out.find("\"reasoning\": ");
  const std::size_t finish = run.out.find("\"finish_reason\": ", reasoning);
  EXPECT_LT(success, ttft);
  EXPECT_LT(ttft, reasoning);
  EXPECT_LT(reasoning, finish);

  // Exactly two requests to the refusing model (with, then without), one to
  // each other model, with stream_options; and none for the rest of the run
  // once refused (here -w 1 sends the refuser last).
  const std::map<std::string, std::pair<int, int>> want = {
      {"plain", {1, 1}}, {"thinker", {1, 1}}, {"no-usage", {1, 1}}, {"refuser", {2, 1}}};
  EXPECT_EQ(ChatRequests(), want);
}

TEST_F(MeasureTest, RepeatAndWarmupCallEachModelAndRecordTheRepeats) {
  const e2e::RunResult run =
      Run({"--repeat", "3", "--warmup", "1", "--json", "--match", "^(plain|thinker)$"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const json records = e2e::JsonPart(run.out);
  ASSERT_TRUE(records.is_array()) << run.out;
  std::map<std::string, std::vector<int64_t>> runs;
  for (const json& r : records) {
    EXPECT_FALSE(r.contains("ttft")) << r;  // whole answers have no first token
    runs[r["model"].get<std::string>()].push_back(r["run"].get<int64_t>());
  }
  for (auto& [model, numbers] : runs) std::sort(numbers.begin(), numbers.end());
  const std::map<std::string, std::vector<int64_t>> want_runs = {{"plain", {1, 2, 3}},
                                                                 {"thinker", {1, 2, 3}}};
  EXPECT_EQ(runs, want_runs);
  const std::map<std::string, std::pair<int, int>> want = {{"plain", {4, 0}}, {"thinker", {4, 0}}};
  EXPECT_EQ(ChatRequests(), want);
}

TEST_F(MeasureTest, ReportGainsAPerModelSectionAfterTheOthers) {
  const e2e::RunResult run = Run({"--stream", "--repeat", "2", "--sort", "name"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::size_t answers = run.out.find("详细响应");
  const std::size_t section = run.out.find("性能指标");
  ASSERT_NE(section, std::string::npos) << run.out;
  EXPECT_LT(answers, section);
  // Sorted by name, each with its successes out of its calls.
  std::vector<std::size_t> at;
  for (const char* model : {"【no-usage】 成功 2/2\n", "【plain】 成功 2/2\n",
                            "【refuser】 成功 2/2\n", "【thinker】 成功 2/2\n"}) {
    at.push_back(run.out.find(model, section));
    ASSERT_NE(at.back(), std::string::npos) << model << "\n" << run.out.substr(section);
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << run.out.substr(section);
  for (const char* line : {"  延迟      平均 ", "  首token  平均 ", "  每token  平均 "}) {
    EXPECT_NE(run.out.find(line, section), std::string::npos) << line;
  }
  // Progress lines show the first-token time and the speed.
  EXPECT_NE(run.out.find(" 首token "), std::string::npos);
  EXPECT_NE(run.out.find(" token/s\n"), std::string::npos);
}

TEST_F(MeasureTest, BadValuesAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--repeat", "0"}, "错误: --repeat 必须大于 0\n"},
      {{"--repeat", "-2", "--stream"}, "错误: --repeat 必须大于 0\n"},
      {{"--warmup", "-1"}, "错误: --warmup 不能小于 0\n"},
      {{"--sort", "speed"}, "错误: 未知的排序方式: speed (可选: ttft, latency, tps, name)\n"},
      {{"--stream", "--max-ttft", "soon"},
       "错误: --max-ttft 的值无效: \"soon\" (应为大于 0 的时长，如 2s, 800ms)\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 1) << c.out;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "") << c.out;
  }
  EXPECT_EQ(json::parse(gateway_->Get("/_stats"))["requests"], 0);
}

TEST_F(MeasureTest, MaxTtftGatesStreamedCalls) {
  const e2e::RunResult held = Run({"--stream", "--max-ttft", "30s", "--match", "^plain$"});
  EXPECT_EQ(held.status, 0) << held.out;
  EXPECT_NE(held.out.find("\n✓ --max-ttft 通过: 最大首 token 时间 "), std::string::npos)
      << held.out;
  const e2e::RunResult failed = Run({"--stream", "--max-ttft", "1ns", "--match", "^plain$"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("\n✗ --max-ttft 未通过: 1 个调用超过上限, 最大首 token 时间 "),
            std::string::npos)
      << failed.out;
}

}  // namespace
