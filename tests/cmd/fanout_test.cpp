// The fan-out over a transport that holds every call until the test releases
// it: the worker bound, one result and one progress line per target, the
// completion order, what each call sends, and how answers, failures and
// deadlines are recorded. What only the network shows (the bound held at the
// gateway, one connection per slot) is tested end to end, in call_all_test.

#include "cmd/fanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/held_transport.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using namespace std::chrono_literals;
using testing::HeldTransport;
using testing::RecordingProgress;

constexpr char kBaseURL[] = "http://gateway.test";
const std::string kChatURL = std::string(kBaseURL) + "/v1/chat/completions";

models::ModelInfo Target(const std::string& id) {
  models::ModelInfo m;
  m.ID = id;
  m.Provider = "p-" + id;
  m.Channel = "c";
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

std::vector<std::string> ModelsOf(const std::vector<Result>& results) {
  std::vector<std::string> ids;
  for (const Result& r : results) ids.push_back(r.Model);
  return ids;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

HeldTransport::Reply Hello(const std::string& model) {
  return {200, testing::ChatAnswer("Hello from " + model + ".", 3, 2), ""};
}

// A held transport, a client on it, and one fan-out run on its own thread
// (the test thread releases the calls), its progress heard by progress_.
class FanOutTest : public ::testing::Test {
 protected:
  void SetUp() override { term::SetColorEnabled(false); }
  void TearDown() override {
    if (transport_) transport_->ReleaseAll();  // a failed assertion leaves nothing held
    if (runner_.joinable()) runner_.join();
    term::ResetColorDecision();
  }

  // With test_clock, the client and the transport reckon by clock_, which
  // moves only when the test advances it.
  void Use(HeldTransport::Script script, bool hold, bool test_clock = false) {
    HeldTransport::Clock now;
    if (test_clock) now = [this] { return clock_.load(); };
    transport_ = std::make_shared<HeldTransport>(std::move(script), hold, now);
    client_ = std::make_unique<client::Client>(cfg_, transport_, now);
    progress_ = std::make_unique<RecordingProgress>();
  }

  void Start(const std::vector<std::string>& ids, int64_t workers, int64_t timeout = 10,
             FanOutCancel* cancel = nullptr) {
    targets_ = Targets(ids);
    runner_ = std::thread([this, workers, timeout, cancel] {
      results_ = concurrentCall(*client_, targets_, message_, system_, workers, timeout, cancel,
                                progress_.get());
    });
  }
  std::vector<Result> Join() {
    runner_.join();
    return results_;
  }

  // Releases the held calls one at a time, oldest first, each once `bound`
  // calls (or all that are left of n) are in flight, until n have finished.
  void ReleaseOneByOne(std::size_t n, int bound) {
    for (std::size_t done = 0; done < n; ++done) {
      const int want = static_cast<int>(std::min<std::size_t>(bound, n - done));
      ASSERT_TRUE(transport_->AwaitInFlight(want)) << done << " finished";
      transport_->Release(transport_->held().front());
      ASSERT_TRUE(progress_->AwaitLines(done + 1)) << done << " finished";
    }
  }

  client::Config cfg_{kBaseURL, "test-key", 0};
  std::atomic<client::TimePoint> clock_{std::chrono::steady_clock::now()};
  std::shared_ptr<HeldTransport> transport_;
  std::unique_ptr<client::Client> client_;
  std::vector<models::ModelInfo> targets_;
  std::string message_ = "say hi", system_;
  std::unique_ptr<RecordingProgress> progress_;
  std::thread runner_;
  std::vector<Result> results_;
};

// Each release frees one slot, which takes the next target at once: the
// bound is reached after every completion and never passed. Out-of-range
// worker counts are taken as 1, or as the number of targets.
TEST_F(FanOutTest, TheWorkerBoundIsReachedAfterEveryCallAndNeverExceeded) {
  struct Case {
    int64_t workers;
    int targets;
    int bound;
  } cases[] = {{1, 5, 1}, {3, 13, 3}, {8, 30, 8}, {1000, 3, 3}, {0, 3, 1}, {-5, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers));
    Use(Hello, /*hold=*/true);
    std::vector<std::string> ids;  // every ID twice, when there are two or more
    for (int i = 0; i < c.targets; ++i)
      ids.push_back("m" + std::to_string(i % ((c.targets + 1) / 2)));
    Start(ids, c.workers);
    ReleaseOneByOne(ids.size(), c.bound);
    const std::vector<Result> results = Join();

    EXPECT_EQ(transport_->max_in_flight(), c.bound);
    EXPECT_EQ(progress_->started(), c.targets);
    ASSERT_EQ(Sorted(ModelsOf(results)), Sorted(ids));
    for (const Result& r : results) EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;
    std::vector<std::string> sent;
    for (const http::Request& req : transport_->requests())
      sent.push_back(HeldTransport::ModelOf(req));
    if (c.bound == 1) {
      EXPECT_EQ(sent, ids);  // one slot calls the targets in list order
    } else {
      EXPECT_EQ(Sorted(sent), Sorted(ids));
    }
    // One progress line per result, in the order the results were recorded.
    std::vector<std::string> want;
    for (const Result& r : results) want.push_back(ProgressLine(r));
    EXPECT_EQ(progress_->lines(), want);
    EXPECT_EQ(progress_->models(), ModelsOf(results));
  }
}

// The results come in the order the calls end, which the test sets here.
TEST_F(FanOutTest, ResultsComeInTheOrderTheCallsEnd) {
  Use(Hello, /*hold=*/true);
  Start({"a", "b", "c", "d", "e"}, 3);
  const std::vector<std::string> order = {"c", "a", "d", "b", "e"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(transport_->AwaitInFlight(static_cast<int>(std::min<std::size_t>(3, 5 - i))));
    transport_->Release(order[i]);
    ASSERT_TRUE(progress_->AwaitLines(i + 1));
  }
  const std::vector<Result> results = Join();
  EXPECT_EQ(ModelsOf(results), order);
  EXPECT_EQ(progress_->models(), order);
}

// A call's latency runs from its own start, not from the start of the
// fan-out: the second call of one slot starts once the first has ended, 5 s
// after the fan-out began by the test clock, and takes 2 s of its own.
TEST_F(FanOutTest, LatencyLeavesOutTheWaitForASlot) {
  Use(Hello, /*hold=*/true, /*test_clock=*/true);
  Start({"first", "second"}, 1);
  ASSERT_TRUE(transport_->AwaitInFlight(1));
  clock_.store(clock_.load() + 5s);
  transport_->Release("first");
  ASSERT_TRUE(progress_->AwaitLines(1));
  ASSERT_TRUE(transport_->AwaitInFlight(1));  // the second call has started
  clock_.store(clock_.load() + 2s);
  transport_->Release("second");
  const std::vector<Result> results = Join();
  ASSERT_EQ(ModelsOf(results), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(results[0].Latency, 5s);
  EXPECT_EQ(results[1].Latency, 2s);
  for (const Result& r : results) EXPECT_EQ(r.ResponseTime, term::FormatDuration(r.Latency));
}

// Without a progress sink each line goes to standard output whole, one per
// result, an ID listed twice called twice.
TEST_F(FanOutTest, ManyInstantCallsGiveOneResultAndOneOutputLineEach) {
  Use(Hello, /*hold=*/false);
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) ids.push_back("gen-" + std::to_string(i % 150));
  targets_ = Targets(ids);
  std::vector<Result> results;
  std::string out;
  {
    term::ScopedOutputCapture capture;
    results = concurrentCall(*client_, targets_, message_, system_, 16, 10);
    out = capture.out();
  }
  ASSERT_EQ(Sorted(ModelsOf(results)), Sorted(ids));
  for (const Result& r : results) {
    EXPECT_TRUE(r.Success) << r.Model << ": " << r.Error;
    EXPECT_EQ(r.Content, "Hello from " + r.Model + ".");
  }
  // Two results that end together may write their lines in either order.
  std::vector<std::string> want;
  for (const Result& r : results) want.push_back(ProgressLine(r));
  EXPECT_EQ(Sorted(Lines(out)), Sorted(want));
  EXPECT_EQ(transport_->requests().size(), ids.size());
  EXPECT_LE(transport_->max_in_flight(), 16);
}

TEST_F(FanOutTest, SendsTheFixedLimitsAndTheSystemPromptFirst) {
  struct Case {
    std::string system;
    std::string want_body;
  } cases[] = {
      {"", R"({"model":"m","messages":[{"role":"user","content":"say hi"}],)"
           R"("max_tokens":1024,"temperature":0.7})"},
      {"be brief", R"({"model":"m","messages":[{"role":"system","content":"be brief"},)"
                   R"({"role":"user","content":"say hi"}],"max_tokens":1024,"temperature":0.7})"},
  };
  for (const auto& c : cases) {
    Use(Hello, /*hold=*/false);
    system_ = c.system;
    Start({"m"}, 1);
    Join();
    const std::vector<http::Request> sent = transport_->requests();
    ASSERT_EQ(sent.size(), 1u) << c.system;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, kChatURL);
    EXPECT_EQ(sent[0].body.value_or("<none>"), c.want_body);
  }
}

TEST_F(FanOutTest, RecordsAnswersAndTokenCounts) {
  Use(
      [](const std::string& model) -> HeldTransport::Reply {
        if (model == "full") return {200, testing::ChatAnswer("答案 <b>", 7, 3), ""};
        if (model == "no-choices")
          return {200, R"({"choices":[],"usage":{"prompt_tokens":5}})", ""};
        return {200, R"({"choices":null})", ""};
      },
      /*hold=*/false);
  Start({"full", "no-choices", "null-choices"}, 1);
  const std::vector<Result> results = Join();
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

// The failures are released first, while the other calls are still in
// flight; those still answer.
TEST_F(FanOutTest, FailedCallsAreRecordedAndStopNothing) {
  const std::string err500 = R"({"error":{"message":"boom"}})";
  const std::string reset = "Post \"" + kChatURL + "\": read: connection reset by peer";
  Use(
      [&](const std::string& model) -> HeldTransport::Reply {
        if (model == "bad") return {500, err500, ""};
        if (model == "reset") return {0, "", reset};
        if (model == "broken") return {200, R"({"choices":[{"message":)", ""};
        return Hello(model);
      },
      /*hold=*/true);
  Start({"ok1", "bad", "reset", "broken", "ok2"}, 5);
  ASSERT_TRUE(transport_->AwaitInFlight(5));
  for (const char* failing : {"bad", "reset", "broken"}) transport_->Release(failing);
  ASSERT_TRUE(progress_->AwaitLines(3));
  EXPECT_EQ(Sorted(transport_->held()), (std::vector<std::string>{"ok1", "ok2"}));
  transport_->Release("ok1");
  transport_->Release("ok2");
  const std::vector<Result> results = Join();
  ASSERT_EQ(results.size(), 5u);
  std::map<std::string, Result> by_model;
  for (const Result& r : results) by_model[r.Model] = r;

  for (const char* ok : {"ok1", "ok2"}) EXPECT_TRUE(by_model[ok].Success) << ok;
  EXPECT_EQ(by_model["bad"].Error, "API错误 500: " + err500);
  EXPECT_EQ(by_model["reset"].Error, reset);
  EXPECT_NE(by_model["broken"].Error, "");
  for (const char* failed : {"bad", "reset", "broken"}) {
    const Result& r = by_model[failed];
    EXPECT_FALSE(r.Success) << failed;
    EXPECT_EQ(r.Content, "") << failed;
    EXPECT_EQ(r.TokensIn + r.TokensOut, 0) << failed;
    EXPECT_GT(r.Latency, 0ns) << failed;
    EXPECT_EQ(r.ResponseTime, term::FormatDuration(r.Latency)) << failed;
  }
  // Red marks for exactly the three failures, which ended first.
  const std::vector<std::string> lines = progress_->lines();
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(i < 3 ? "✗ " : "✓ ", 0), 0u) << lines[i];
  }
}

// A zero timeout hands every call over with its deadline already passed;
// nothing is released, and every call ends by its context.
TEST_F(FanOutTest, TimeoutZeroEndsEveryCallByItsDeadline) {
  Use(Hello, /*hold=*/true);
  Start({"a", "b", "c"}, 2, /*timeout=*/0);
  const std::vector<Result> results = Join();
  ASSERT_EQ(Sorted(ModelsOf(results)), (std::vector<std::string>{"a", "b", "c"}));
  for (const Result& r : results) {
    EXPECT_FALSE(r.Success) << r.Model;
    EXPECT_EQ(r.Error, "Post \"" + kChatURL + "\": context deadline exceeded") << r.Model;
  }
  for (const http::Request& req : transport_->requests()) EXPECT_EQ(req.url, kChatURL);
}

// The slow call is never released: its one-second deadline ends it, alone,
// after the fast one has been recorded, once the client's clock reaches it.
// Latencies are read on the same clock.
TEST_F(FanOutTest, ACallHeldPastItsDeadlineIsEndedByItsContextAlone) {
  Use(Hello, /*hold=*/true, /*test_clock=*/true);
  Start({"slow", "fast"}, 2, /*timeout=*/1);
  ASSERT_TRUE(transport_->AwaitInFlight(2));
  transport_->Release("fast");
  ASSERT_TRUE(progress_->AwaitLines(1));
  clock_.store(clock_.load() + 1s);
  const std::vector<Result> results = Join();
  ASSERT_EQ(ModelsOf(results), (std::vector<std::string>{"fast", "slow"}));
  EXPECT_TRUE(results[0].Success) << results[0].Error;
  EXPECT_EQ(results[0].Latency, 0ns);
  const Result& slow = results[1];
  EXPECT_EQ(slow.Error, "Post \"" + kChatURL + "\": context deadline exceeded");
  EXPECT_EQ(slow.Latency, 1s);  // the deadline counts from the call's start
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
    EXPECT_EQ(ProgressLine(r), c.want) << c.model << " " << c.latency_ns;
  }
  term::ResetColorDecision();
}

}  // namespace
}  // namespace tolvex::cmd
