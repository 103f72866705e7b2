// Ending a fan-out early: a cancel from another thread, and the SIGINT watch
// that issues it. The transport holds every call until the test releases it,
// so the cancel comes while exactly the calls the test chose are in flight,
// and the thread sanitizer sees the handover.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmd/fanout.h"
#include "cmd/held_transport.h"
#include "cmd/interrupt.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using testing::HeldTransport;
using testing::RecordingProgress;

HeldTransport::Reply Hello(const std::string& model) {
  return {200, testing::ChatAnswer("Hello from " + model + ".", 1, 1), ""};
}

class FanOutCancelTest : public ::testing::Test {
 protected:
  // Two quick targets, then four that the transport holds until the end.
  void SetUp() override {
    for (const char* id : {"quick-1", "quick-2", "slow-1", "slow-2", "slow-3", "slow-4"}) {
      models::ModelInfo m;
      m.ID = id;
      m.Provider = "p";
      m.Channel = "c";
      targets_.push_back(m);
    }
  }
  void TearDown() override {
    transport_->ReleaseAll();  // a failed assertion leaves nothing held
    if (runner_.joinable()) runner_.join();
  }

  // Runs the fan-out with two slots on its own thread.
  void Start(FanOutCancel* cancel) {
    runner_ = std::thread([this, cancel] {
      results_ = concurrentCall(client_, targets_, "hi", "", 2, 30, cancel, &progress_);
    });
  }

  // Lets the quick calls answer and waits until both slots are in a slow one.
  void AwaitSlowCallsInFlight() {
    transport_->Release("quick-1");
    transport_->Release("quick-2");
    ASSERT_TRUE(progress_.AwaitLines(2));
    ASSERT_TRUE(transport_->AwaitInFlight(2));
    std::vector<std::string> held = transport_->held();
    std::sort(held.begin(), held.end());
    ASSERT_EQ(held, (std::vector<std::string>{"slow-1", "slow-2"}));
  }

  // Every target once: the quick ones answered, the rest "context canceled",
  // the two in flight with a latency and a progress line, the two never
  // started last, in target order, without either; nothing more was sent.
  void ExpectEveryTargetRecorded() {
    runner_.join();
    const std::vector<Result>& results = results_;
    ASSERT_EQ(results.size(), targets_.size());
    std::map<std::string, const Result*> by_model;
    for (const Result& r : results) by_model[r.Model] = &r;
    ASSERT_EQ(by_model.size(), targets_.size());
    EXPECT_TRUE(by_model["quick-1"]->Success);
    EXPECT_TRUE(by_model["quick-2"]->Success);
    for (const char* id : {"slow-1", "slow-2", "slow-3", "slow-4"}) {
      EXPECT_FALSE(by_model[id]->Success) << id;
      EXPECT_EQ(by_model[id]->Error, kCanceledError) << id;
    }
    EXPECT_GT(by_model["slow-1"]->Latency.count(), 0);
    EXPECT_GT(by_model["slow-2"]->Latency.count(), 0);
    EXPECT_EQ(results[4].Model, "slow-3");
    EXPECT_EQ(results[5].Model, "slow-4");
    for (std::size_t i : {4, 5}) {
      EXPECT_EQ(results[i].Latency.count(), 0) << i;
      EXPECT_EQ(results[i].ResponseTime, "0s") << i;
    }
    EXPECT_EQ(progress_.lines().size(), 4u);
    EXPECT_EQ(progress_.started(), 4);
    EXPECT_EQ(transport_->requests().size(), 4u);
  }

  client::Config cfg_{"http://gateway.test", "test-key", 0};
  std::shared_ptr<HeldTransport> transport_ = std::make_shared<HeldTransport>(Hello, true);
  client::Client client_{cfg_, transport_};
  std::vector<models::ModelInfo> targets_;
  RecordingProgress progress_;
  std::thread runner_;
  std::vector<Result> results_;
};

TEST_F(FanOutCancelTest, CancelEndsTheCallsInFlightAndSkipsTheRest) {
  FanOutCancel cancel;
  Start(&cancel);
  AwaitSlowCallsInFlight();
  cancel.Cancel();
  ExpectEveryTargetRecorded();
}

TEST_F(FanOutCancelTest, CancelBeforeTheStartCallsNobody) {
  FanOutCancel cancel;
  cancel.Cancel();
  term::ScopedOutputCapture capture;
  const std::vector<Result> results = concurrentCall(client_, targets_, "hi", "", 2, 30, &cancel);
  ASSERT_EQ(results.size(), targets_.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Model, targets_[i].ID) << i << ": target order";
    EXPECT_EQ(results[i].Error, kCanceledError) << i;
    EXPECT_EQ(results[i].Latency.count(), 0) << i;
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(transport_->requests().size(), 0u);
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
    Start(&cancel);
    AwaitSlowCallsInFlight();
    kill(getpid(), SIGINT);  // to the process: the watcher is the thread that takes it
    ExpectEveryTargetRecorded();
    EXPECT_TRUE(watch.interrupted());
  }
  EXPECT_EQ(calls, 1);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tolvex::cmd
