// The measured fan-out over a transport that plays scripted streams and moves
// a test clock by fixed steps before each read: every figure of the records
// and of the report's spread is then exact, with nothing waited for.

#include "cmd/measured_fanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/measure.h"
#include "cmd/played_answer.h"
#include "platform/term/color.h"

namespace tolvex::cmd {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Call k (in the order they go out) waits first[k] before its first event and
// then step[k] before each further one; the clock moves only here. Every
// request body is kept.
class PacedTransport : public http::Transport {
 public:
  PacedTransport(std::vector<nanoseconds> first, std::vector<nanoseconds> step)
      : first_(std::move(first)), step_(std::move(step)) {}

  client::TimePoint Now() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

  http::Response Do(const http::Request& req, const http::Context&,
                    const http::HeadersCallback& on_headers,
                    const http::BodyCallback& on_body) override {
    std::size_t k;
    {
      const std::lock_guard<std::mutex> lock(mu_);
      k = bodies_.size();
      bodies_.push_back(req.body.value_or(""));
    }
    const std::vector<std::string> events = {
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r\"}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n",
        "data: "
        "{\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n",
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":4}}\n"
        "data: [DONE]\n"};
    std::size_t played = 0;
    return testing::PlayAnswer(200, "", events, on_headers, [&](std::string_view piece) {
      Advance(played++ == 0 ? first_[k] : step_[k]);
      return on_body(piece);
    });
  }

  std::vector<std::string> bodies() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return bodies_;
  }

 private:
  void Advance(nanoseconds d) {
    const std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
  }

  const std::vector<nanoseconds> first_, step_;
  mutable std::mutex mu_;
  client::TimePoint now_{1000s};
  std::vector<std::string> bodies_;
};

TEST(MeasuredFanOutTest, FiguresFromTheClockAtEachRead) {
  term::SetColorEnabled(false);
  // Five recorded calls of one model after one warm-up, one at a time.
  const std::vector<nanoseconds> first = {1s, 100ms, 200ms, 300ms, 400ms, 1000ms};
  const std::vector<nanoseconds> step = {1s, 10ms, 20ms, 30ms, 40ms, 50ms};
  auto transport = std::make_shared<PacedTransport>(first, step);
  client::Config cfg{"http://gateway.test", "k", 60};
  const client::Client client(cfg, transport, [t = transport.get()] { return t->Now(); });
  models::ModelInfo m;
  m.ID = "m";
  const MeasurePlan plan{.stream = true, .repeat = 5, .warmup = 1};
  std::vector<Result> results = MeasuredCall(client, {m}, "hi", "", 1, 60, plan);
  term::ResetColorDecision();
  ASSERT_EQ(results.size(), 5u);
  std::sort(results.begin(), results.end(),
            [](const Result& a, const Result& b) { return *a.Run < *b.Run; });
  std::vector<nanoseconds> ttft, tpot;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    const nanoseconds f = first[i + 1], s = step[i + 1];
    ASSERT_TRUE(r.Success) << i << r.Error;
    EXPECT_EQ(r.Run, static_cast<int64_t>(i) + 1);
    // Reasoning in the first read, content in the second, four reads after the first.
    EXPECT_EQ(r.Ttft, f) << i;
    EXPECT_EQ(r.Ttfc, f + s) << i;
    EXPECT_EQ(r.Latency, f + 4 * s) << i;
    EXPECT_EQ(r.TokensOut, 4) << i;
    EXPECT_EQ(r.TokensEstimated, std::nullopt) << i;
    EXPECT_EQ(r.Tpot, 4 * s / 3) << i;
    EXPECT_EQ(r.Reasoning, "r") << i;
    EXPECT_EQ(r.Content, "abc") << i;
    ttft.push_back(*r.Ttft);
    tpot.push_back(*r.Tpot);
  }
  const Spread t = SpreadOf(ttft);
  EXPECT_EQ(t.mean, 400ms);
  EXPECT_EQ(t.min, 100ms);
  EXPECT_EQ(t.p50, 300ms);
  EXPECT_EQ(t.p90, 760ms);  // 400 + 0.6 * (1000 - 400)
  EXPECT_EQ(t.p99, 976ms);  // 400 + 0.96 * (1000 - 400)
  EXPECT_EQ(t.max, 1000ms);
  const Spread p = SpreadOf(tpot);
  EXPECT_EQ(p.p50, 40ms);
  // Every call, warm-up included, asked for the usage in the stream.
  const std::vector<std::string> bodies = transport->bodies();
  ASSERT_EQ(bodies.size(), 6u);
  for (const std::string& b : bodies) {
    EXPECT_NE(b.find(",\"stream\":true,\"stream_options\":{\"include_usage\":true}}"),
              std::string::npos)
        << b;
  }
}

}  // namespace
}  // namespace tolvex::cmd
