// The fan-out against the fake gateway with the real client: the worker
// bound, one result per target, what each call sends, how failures and
// deadlines are recorded, and the progress lines.

#include "cmd/fanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

models::ModelInfo Target(const std::string& id, const std::string& channel = "c") {
  models::ModelInfo m;
  m.ID = id;
  m.Provider = "p-" + id;
  m.Channel = channel;
  m.Company = "unknown";
  return m;
}

std::vector<models::ModelInfo> Targets(const std::vector<std::string>& ids) {
  std::vector<models::ModelInfo> out;
  for (const auto& id : ids) out.push_back(Target(id));
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// A fake gateway with a scenario, one client on it, and the captured output
// of one fan-out.
class FanOutTest : public ::testing::Test {
 protected:
  void SetUp() override { term::SetColorEnabled(false); }
  void TearDown() override { term::ResetColorDecision(); }

  void Start(const std::string& scenario) {
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(dir_, scenario)});
    cfg_ = client::Config{gateway_->url(), "test-key", 0};
  }

  std::vector<Result> Run(const std::vector<models::ModelInfo>& targets, int64_t workers,
                          int64_t timeout = 10, const std::string& system = "") {
    client::Client client = client::NewClient(cfg_);
    term::ScopedOutputCapture capture;
    std::vector<Result> results =
        concurrentCall(client, targets, "say hi", system, workers, timeout);
    out_ = capture.out();
    return results;
  }

  json Stats() const { return json::parse(gateway_->Get("/_stats")); }

  std::string ChatUrl() const { return gateway_->url() + "/v1/chat/completions"; }

  e2e::TempDir dir_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
  client::Config cfg_;
  std::string out_;
};

std::vector<std::string> ModelsOf(const std::vector<Result>& results) {
  std::vector<std::string> ids;
  for (const Result& r : results) ids.push_back(r.Model);
  return ids;
}

TEST_F(FanOutTest, HoldsTheWorkerBoundReachesItAndReusesConnections) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back("m" + std::to_string(i));
  Start(json{{"models", ids}, {"default", {{"delay_ms", 150}}}}.dump());
  const std::vector<Result> results = Run(Targets(ids), 3);

  std::vector<std::string> got = ModelsOf(results);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = ids;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  for (const Result& r : results) EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;

  const json stats = Stats();
  EXPECT_EQ(stats["chat_requests"], 12);
  EXPECT_EQ(stats["max_in_flight"], 3);
  // Three slots keep three connections; the stats request itself is one more.
  EXPECT_LE(stats["connections"].get<int>(), 3 + 1);
}

// Under load the gateway sees exactly --workers chats at once, and each slot
// keeps one connection for all its calls: the slots' connections and the
// stats request itself are all the gateway accepts.
TEST_F(FanOutTest, TheWorkerBoundIsExactUnderLoadAndEverySlotKeepsItsConnection) {
  for (int64_t workers : {int64_t{7}, int64_t{60}}) {
    const int64_t kTargets = workers * 20;  // twenty calls per slot
    std::vector<std::string> ids;
    for (int i = 0; i < kTargets; ++i) ids.push_back("load-" + std::to_string(i));
    Start(json{{"models", ids}, {"default", {{"delay_ms", 40}}}}.dump());
    const std::vector<Result> results = Run(Targets(ids), workers);
    ASSERT_EQ(results.size(), ids.size()) << workers;
    for (const Result& r : results) EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;
    const json stats = Stats();
    EXPECT_EQ(stats["chat_requests"], kTargets) << workers;
    EXPECT_EQ(stats["max_in_flight"], workers) << workers;
    EXPECT_EQ(stats["connections"], workers + 1) << workers;
  }
}

TEST_F(FanOutTest, ManyInstantCallsGiveOneResultAndOneLineEach) {
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) ids.push_back("gen-" + std::to_string(i % 150));  // each twice
  Start(json{{"models", ids}}.dump());
  const std::vector<Result> results = Run(Targets(ids), 16);

  std::map<std::string, int> counts;
  for (const Result& r : results) {
    ++counts[r.Model];
    EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;
    EXPECT_EQ(r.Content, "Hello from " + r.Model + ".");
  }
  ASSERT_EQ(results.size(), ids.size());
  EXPECT_EQ(counts.size(), 150u);
  for (const auto& [id, n] : counts) EXPECT_EQ(n, 2) << id;

  // Lines are whole and one per result; between two results that finish
  // together they may swap, so compare them sorted.
  std::vector<std::string> lines = Lines(out_);
  std::vector<std::string> want;
  for (const Result& r : results) want.push_back(progressLine(r));
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
  EXPECT_LE(Stats()["max_in_flight"].get<int>(), 16);
}

// Counts what a fan-out reports and checks that it never runs more calls than
// it has slots.
class CountingProgress : public FanOutProgress {
 public:
  void CallStarted() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++started_;
    max_running_ = std::max(max_running_, started_ - static_cast<int>(lines_.size()));
  }
  void CallFinished(const Result& r, std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    models_.push_back(r.Model);
    lines_.emplace_back(line);
  }

  std::mutex mu_;
  int started_ = 0;
  int max_running_ = 0;
  std::vector<std::string> models_;
  std::vector<std::string> lines_;
};

TEST_F(FanOutTest, ProgressHearsEveryCallOnceAndNothingGoesToOutput) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back("gen-" + std::to_string(i));
  Start(json{{"models", ids}}.dump());
  client::Client client = client::NewClient(cfg_);
  CountingProgress progress;
  std::vector<Result> results;
  {
    term::ScopedOutputCapture capture;
    results = concurrentCall(client, Targets(ids), "say hi", "", 4, 10, nullptr, &progress);
    EXPECT_EQ(capture.out(), "");
  }
  ASSERT_EQ(results.size(), ids.size());
  EXPECT_EQ(progress.started_, 40);
  EXPECT_LE(progress.max_running_, 4);
  // Each recorded result is heard once with its own line; two calls that end
  // together may be heard in either order.
  std::vector<std::string> heard, want;
  for (std::size_t i = 0; i < progress.lines_.size(); ++i) {
    heard.push_back(progress.models_[i] + " " + progress.lines_[i]);
  }
  for (const Result& r : results) want.push_back(r.Model + " " + progressLine(r));
  std::sort(heard.begin(), heard.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(heard, want);
}

TEST_F(FanOutTest, OneWorkerCallsInListOrderAndTimesEachCallAlone) {
  const std::vector<std::string> ids = {"a", "b", "c", "d"};
  Start(json{{"models", ids}, {"default", {{"delay_ms", 100}}}}.dump());
  const std::vector<Result> results = Run(Targets(ids), 1);

  EXPECT_EQ(ModelsOf(results), ids);
  std::vector<std::string> want;
  for (const Result& r : results) {
    want.push_back(progressLine(r));
    // Measured from the start of the model's own call: the fourth call would
    // show at least 400ms if the wait for its turn were counted.
    EXPECT_GE(r.Latency, 100ms) << r.Model;
    EXPECT_LT(r.Latency, 300ms) << r.Model;
    EXPECT_EQ(r.ResponseTime, term::FormatDuration(r.Latency));
  }
  EXPECT_EQ(Lines(out_), want);
  EXPECT_EQ(Stats()["max_in_flight"], 1);
}

TEST_F(FanOutTest, MoreWorkersThanTargetsAndTooFewWorkers) {
  const std::vector<std::string> ids = {"x", "y", "z"};
  Start(json{{"models", ids}}.dump());
  for (int64_t workers : {int64_t{1000}, int64_t{0}, int64_t{-5}}) {
    const std::vector<Result> results = Run(Targets(ids), workers);
    EXPECT_EQ(results.size(), 3u) << workers;
    EXPECT_EQ(Lines(out_).size(), 3u) << workers;
  }
}

TEST_F(FanOutTest, SendsTheFixedLimitsAndTheSystemPromptFirst) {
  Start(json{{"models", {"m"}}}.dump());
  struct Case {
    std::string system;
    json want_messages;
  } cases[] = {
      {"", json::array({{{"role", "user"}, {"content", "say hi"}}})},
      {"be brief", json::array({{{"role", "system"}, {"content", "be brief"}},
                                {{"role", "user"}, {"content", "say hi"}}})},
  };
  for (const auto& c : cases) {
    gateway_->Post("/_reset");
    Run(Targets({"m"}), 1, 10, c.system);
    const json requests = json::parse(gateway_->Get("/_requests"));
    ASSERT_EQ(requests.size(), 1u) << c.system;
    const json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body, (json{{"model", "m"},
                          {"messages", c.want_messages},
                          {"max_tokens", 1024},
                          {"temperature", 0.7}}))
        << c.system;
    // The compact form keeps the record's member order.
    EXPECT_EQ(requests[0]["body"].get<std::string>().rfind("{\"model\":\"m\",\"messages\":", 0),
              0u);
  }
}

TEST_F(FanOutTest, RecordsAnswersAndTokenCounts) {
  Start(json{{"models", {"full", "no-choices", "null-choices"}},
             {"per_model",
              {{"full", {{"content", "答案 <b>"}, {"prompt_tokens", 7}, {"completion_tokens", 3}}},
               {"no-choices", {{"raw_body", R"({"choices":[],"usage":{"prompt_tokens":5}})"}}},
               {"null-choices", {{"raw_body", R"({"choices":null})"}}}}}}
            .dump());
  const std::vector<Result> results = Run(Targets({"full", "no-choices", "null-choices"}), 1);
  ASSERT_EQ(results.size(), 3u);
  struct Want {
    std::string content;
    int64_t in, out;
  } want[] = {{"答案 <b>", 7, 3}, {"", 5, 0}, {"", 0, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Result& r = results[i];
    EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;
    EXPECT_EQ(r.Error, "") << r.Model;
    EXPECT_EQ(r.Content, want[i].content) << r.Model;
    EXPECT_EQ(r.TokensIn, want[i].in) << r.Model;
    EXPECT_EQ(r.TokensOut, want[i].out) << r.Model;
    EXPECT_EQ(r.Provider, "p-" + r.Model);
    EXPECT_EQ(r.Channel, "c");
  }
}

TEST_F(FanOutTest, FailedCallsAreRecordedAndStopNothing) {
  const std::string err500 = R"({"error":{"message":"boom"}})";
  Start(json{{"models", {"ok1", "bad", "reset", "broken", "ok2"}},
             {"per_model",
              {{"bad", {{"status", 500}, {"body", err500}}},
               {"reset", {{"reset_before_headers", true}}},
               {"broken", {{"raw_body", R"({"choices":[{"message":)"}}}}}}
            .dump());
  const std::vector<Result> results =
      Run(Targets({"ok1", "bad", "reset", "broken", "unlisted", "ok2"}), 2);
  ASSERT_EQ(results.size(), 6u);
  std::map<std::string, Result> by_model;
  for (const Result& r : results) by_model[r.Model] = r;

  for (const char* ok : {"ok1", "ok2"}) EXPECT_TRUE(by_model[ok].Success) << ok;
  EXPECT_EQ(by_model["bad"].Error, "API错误 500: " + err500);
  EXPECT_EQ(by_model["unlisted"].Error,
            R"(API错误 404: {"error":{"message":"model 'unlisted' does not exist",)"
            R"("type":"invalid_request_error"}})");
  EXPECT_EQ(by_model["reset"].Error.rfind("Post \"" + ChatUrl() + "\": ", 0), 0u)
      << by_model["reset"].Error;
  EXPECT_NE(by_model["broken"].Error, "");
  for (const char* failed : {"bad", "unlisted", "reset", "broken"}) {
    const Result& r = by_model[failed];
    EXPECT_FALSE(r.Success) << failed;
    EXPECT_EQ(r.Content, "") << failed;
    EXPECT_EQ(r.TokensIn + r.TokensOut, 0) << failed;
    EXPECT_GT(r.Latency, 0ns) << failed;
    EXPECT_EQ(r.ResponseTime, term::FormatDuration(r.Latency)) << failed;
  }
  // Red marks for exactly the four failures.
  int failures = 0;
  for (const std::string& line : Lines(out_)) failures += line.rfind("✗ ", 0) == 0;
  EXPECT_EQ(failures, 4) << out_;
}

TEST_F(FanOutTest, TimeoutZeroFailsEveryCallWithoutContactingTheGateway) {
  Start(json{{"models", {"a", "b", "c"}}}.dump());
  const std::vector<Result> results = Run(Targets({"a", "b", "c"}), 2, 0);
  ASSERT_EQ(results.size(), 3u);
  for (const Result& r : results) {
    EXPECT_FALSE(r.Success) << r.Model;
    EXPECT_EQ(r.Error, "Post \"" + ChatUrl() + "\": context deadline exceeded") << r.Model;
  }
  EXPECT_EQ(Stats()["chat_requests"], 0);
}

TEST_F(FanOutTest, ACallSlowerThanItsDeadlineFailsAloneOnTime) {
  Start(json{{"models", {"slow", "fast"}}, {"per_model", {{"slow", {{"delay_ms", 1800}}}}}}.dump());
  const std::vector<Result> results = Run(Targets({"slow", "fast"}), 2, 1);
  ASSERT_EQ(results.size(), 2u);
  // The fast call finishes first and is recorded first.
  EXPECT_EQ(results[0].Model, "fast");
  EXPECT_TRUE(results[0].Success) << results[0].Error;
  const Result& slow = results[1];
  EXPECT_EQ(slow.Error, "Post \"" + ChatUrl() + "\": context deadline exceeded");
  EXPECT_GE(slow.Latency, 1s);
  EXPECT_LT(slow.Latency, 1800ms);
}

TEST(ProgressLineTest, MarkIdAndRoundedLatencyInTheirColumns) {
  struct Case {
    bool colour;
    bool success;
    std::string model;
    int64_t latency_ns;
    std::string want;
  } cases[] = {
      {false, true, "gpt-4o", 1'234'400'000, "✓ gpt-4o" + std::string(34, ' ') + "     1.234s\n"},
      {false, false, "gpt-4o", 400'000, "✗ gpt-4o" + std::string(34, ' ') + "         0s\n"},
      {false, true, std::string(38, 'a'), 1'234'500'000,
       "✓ " + std::string(38, 'a') + "       1.235s\n"},
      {false, true, std::string(39, 'b'), 850'000'000,
       "✓ " + std::string(35, 'b') + "...        850ms\n"},
      {false, true, std::string(40, 'c'), 61'000'000'000,
       "✓ " + std::string(35, 'c') + "...         1m1s\n"},
      {true, true, "m", 0, "\x1b[32m✓\x1b[0m m" + std::string(39, ' ') + "         0s\n"},
      {true, false, "m", 0, "\x1b[31m✗\x1b[0m m" + std::string(39, ' ') + "         0s\n"},
  };
  for (const auto& c : cases) {
    term::SetColorEnabled(c.colour);
    Result r;
    r.Model = c.model;
    r.Success = c.success;
    r.Latency = std::chrono::nanoseconds(c.latency_ns);
    EXPECT_EQ(progressLine(r), c.want) << c.model << " " << c.latency_ns;
  }
  term::ResetColorDecision();
}

}  // namespace
}  // namespace tolvex::cmd
