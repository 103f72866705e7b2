// Ending a fan-out early: a cancel from another thread, and the SIGINT watch
// that issues it. Both run here in one process with the real client against
// the fake gateway, so the thread sanitizer sees the handover.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cmd/fanout.h"
#include "cmd/interrupt.h"
#include "e2e/e2e_util.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using nlohmann::json;

models::ModelInfo Target(const std::string& id) {
  models::ModelInfo m;
  m.ID = id;
  m.Provider = "p";
  m.Channel = "c";
  return m;
}

class FanOutCancelTest : public ::testing::Test {
 protected:
  // Two quick targets, then slow ones that would take 20 s.
  void SetUp() override {
    json per_model = json::object();
    for (const std::string& id : slow_) per_model[id] = {{"delay_ms", 20000}};
    json models = json::array({"quick-1", "quick-2"});
    for (const std::string& id : slow_) models.push_back(id);
    gateway_ = std::make_unique<e2e::FakeGateway>(std::vector<std::string>{
        "--scenario",
        e2e::WriteScenario(dir_, json{{"models", models}, {"per_model", per_model}}.dump())});
    cfg_ = client::Config{gateway_->url(), "test-key", 0};
    for (const auto& id : models) targets_.push_back(Target(id));
  }

  // Waits (a few seconds at most) until both slots are in a slow call: four
  // chats have arrived, so each slot has finished its quick one, and two are
  // still being answered.
  bool AwaitSlowCallsInFlight() const {
    for (int i = 0; i < 500; ++i) {
      const json stats = json::parse(gateway_->Get("/_stats"));
      if (stats["chat_requests"] == 4 && stats["in_flight"] == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Runs the fan-out with two slots while `stop` runs on another thread.
  template <typename Stop>
  std::vector<Result> RunAndStop(FanOutCancel* cancel, Stop stop) {
    client::Client client = client::NewClient(cfg_);
    term::ScopedOutputCapture capture;
    std::thread stopper(stop);
    std::vector<Result> results = concurrentCall(client, targets_, "hi", "", 2, 30, cancel);
    stopper.join();
    out_ = capture.out();
    return results;
  }

  // Every target once: the quick ones answered, the rest "context canceled",
  // those in flight with a latency, those never started without.
  void ExpectEveryTargetRecorded(const std::vector<Result>& results) {
    ASSERT_EQ(results.size(), targets_.size());
    std::map<std::string, const Result*> by_model;
    for (const Result& r : results) by_model[r.Model] = &r;
    ASSERT_EQ(by_model.size(), targets_.size());
    EXPECT_TRUE(by_model["quick-1"]->Success);
    EXPECT_TRUE(by_model["quick-2"]->Success);
    int in_flight = 0;
    for (const std::string& id : slow_) {
      const Result& r = *by_model[id];
      EXPECT_FALSE(r.Success) << id;
      EXPECT_EQ(r.Error, kCanceledError) << id;
      if (r.Latency.count() > 0) ++in_flight;
    }
    EXPECT_EQ(in_flight, 2) << "the two slots were each in a slow call";
    // The targets never started come last, in target order.
    EXPECT_EQ(results[4].Model, "slow-3");
    EXPECT_EQ(results[5].Model, "slow-4");
    EXPECT_EQ(results[4].ResponseTime, "0s");
    // Progress lines only for the calls made.
    EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 4) << out_;
  }

  const std::vector<std::string> slow_ = {"slow-1", "slow-2", "slow-3", "slow-4"};
  e2e::TempDir dir_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
  client::Config cfg_;
  std::vector<models::ModelInfo> targets_;
  std::string out_;
};

TEST_F(FanOutCancelTest, CancelEndsTheCallsInFlightAndSkipsTheRest) {
  FanOutCancel cancel;
  const std::vector<Result> results = RunAndStop(&cancel, [&] {
    ASSERT_TRUE(AwaitSlowCallsInFlight());
    cancel.Cancel();
  });
  ExpectEveryTargetRecorded(results);
  EXPECT_EQ(json::parse(gateway_->Get("/_stats"))["chat_requests"], 4);
}

TEST_F(FanOutCancelTest, CancelBeforeTheStartCallsNobody) {
  FanOutCancel cancel;
  cancel.Cancel();
  client::Client client = client::NewClient(cfg_);
  term::ScopedOutputCapture capture;
  const std::vector<Result> results = concurrentCall(client, targets_, "hi", "", 2, 30, &cancel);
  ASSERT_EQ(results.size(), targets_.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Model, targets_[i].ID) << i << ": target order";
    EXPECT_EQ(results[i].Error, kCanceledError) << i;
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(json::parse(gateway_->Get("/_stats"))["chat_requests"], 0);
}

// SIGINT sent to this process while a watch lives reaches the watcher thread,
// which cancels; once the watch is gone, the old disposition is back.
TEST_F(FanOutCancelTest, InterruptWatchCancelsOnTheFirstSignal) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  FanOutCancel cancel;
  std::atomic<int> calls{0};
  {
    InterruptWatch watch([&] {
      ++calls;
      cancel.Cancel();
    });
    EXPECT_FALSE(watch.interrupted());
    const std::vector<Result> results = RunAndStop(&cancel, [&] {
      ASSERT_TRUE(AwaitSlowCallsInFlight());
      kill(getpid(), SIGINT);  // to the process: the watcher is the thread that takes it
    });
    EXPECT_TRUE(watch.interrupted());
    ExpectEveryTargetRecorded(results);
  }
  EXPECT_EQ(calls, 1);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tolvex::cmd
