// The client's operations for commands, over a transport in memory: a
// streamed call whose pieces carry the time their bytes were read, and
// batches of whole or streamed calls with their bound, outcomes and cancel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/client.h"
#include "cmd/played_answer.h"
#include "platform/http/transport.h"

namespace tolvex::client {
namespace {

using namespace std::chrono_literals;

std::string Data(const std::string& piece) {
  return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump() + "\n";
}

// Answers every exchange from a script keyed by the model asked for, in the
// given body pieces; records the models and the most calls seen at once.
class PlayedTransport final : public http::Transport {
 public:
  struct Reply {
    int status = 200;
    std::vector<std::string> pieces;
  };
  explicit PlayedTransport(std::map<std::string, Reply> replies) : replies_(std::move(replies)) {}
  // Runs at the start of each exchange, with the model asked for.
  std::function<void(const std::string& model)> before;

  http::Response Do(const http::Request& req, const http::Context& ctx,
                    const http::HeadersCallback& on_headers,
                    const http::BodyCallback& on_body) override {
    const std::string model = nlohmann::json::parse(req.body.value_or("{}")).value("model", "");
    {
      const std::lock_guard<std::mutex> lock(mu_);
      models_.push_back(model);
      accepts_.push_back(req.headers.back().value);
    }
    if (before) before(model);
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    http::Response r;
    if (ctx.Canceled()) {
      r.outcome = http::Outcome::kCanceledBeforeHeaders;
      r.error = Error::Canceled("Post \"" + req.url + "\": context canceled");
    } else {
      const Reply& reply = replies_.at(model);
      r = cmd::testing::PlayAnswer(reply.status, "", reply.pieces, on_headers, on_body);
    }
    --in_flight_;
    return r;
  }

  std::vector<std::string> models() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return models_;
  }
  std::vector<std::string> accepts() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return accepts_;
  }
  int max_in_flight() const { return max_in_flight_; }

 private:
  const std::map<std::string, Reply> replies_;
  mutable std::mutex mu_;
  std::vector<std::string> models_, accepts_;
  std::atomic<int> in_flight_{0}, max_in_flight_{0};
};

// A clock that moves one second each time it is read.
struct TickingClock {
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  ClockFunc func() const {
    return [reads = reads] { return TimePoint(std::chrono::seconds(++*reads)); };
  }
};

ChatRequest Ask(const std::string& model) {
  return {.Model = model,
          .Messages = {{"user", "hi"}},
          .MaxTokens = 8,
          .Temperature = 0,
          .Stream = false};
}

// Pieces are stamped with the read that completed their line, not the one
// that began it, and read_done follows each read's pieces.
TEST(ChatStreamTest, PiecesCarryTheTimeOfTheReadThatCompletedTheirLine) {
  const std::string b = Data("b");
  auto transport = std::make_shared<PlayedTransport>(std::map<std::string, PlayedTransport::Reply>{
      {"m",
       {200,
        {Data("a") + b.substr(0, 10), b.substr(10), ": comment\n", Data("c") + Data("d"),
         "data: [DONE]\n", Data("never")}}}});
  Config cfg{"http://gateway.test", "k", 0};
  TickingClock clock;
  const Client client(cfg, transport, clock.func());
  std::vector<std::string> events;
  const StreamHandler handler{
      [&](const StreamPiece& p) {
        events.push_back(std::string(p.text) + "@" +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            p.read_at.time_since_epoch())
                                            .count()));
      },
      [&] { events.push_back("|"); }};
  ChatRequest req = Ask("m");
  const StreamResult r = client.ChatStream(req, handler);
  ASSERT_TRUE(r.error.ok()) << r.error.message();
  EXPECT_EQ(r.text, "abcd");
  EXPECT_EQ(events,
            (std::vector<std::string>{"a@1", "|", "b@2", "|", "|", "c@4", "d@4", "|", "|"}));
  EXPECT_EQ(transport->accepts(), (std::vector<std::string>{"text/event-stream"}));
}

// Every call of a batch ends once, under the bound; its outcome names its
// index and carries the answer, whole or streamed, or its failure.
TEST(BatchTest, EveryCallEndsOnceUnderTheBoundWithItsOwnAnswer) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    std::map<std::string, PlayedTransport::Reply> replies;
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
      const std::string id = "m" + std::to_string(i);
      ids.push_back(id);
      const std::string whole =
          R"({"choices":[{"message":{"role":"assistant","content":")" + id + R"(!"}}]})";
      replies[id] = i % 5 == 4 ? PlayedTransport::Reply{503, {"busy"}}
                    : streamed
                        ? PlayedTransport::Reply{200, {Data(id) + Data("!") + "data: [DONE]\n"}}
                        : PlayedTransport::Reply{200, {whole}};
    }
    auto transport = std::make_shared<PlayedTransport>(replies);
    Config cfg{"http://gateway.test", "k", 0};
    const Client client(cfg, transport);
    Batch batch;
    batch.count = ids.size();
    batch.in_flight = 6;
    batch.timeout_seconds = 10;
    batch.request = [&](std::size_t i) { return Ask(ids[i]); };
    std::atomic<int> started{0};
    batch.started = [&](std::size_t) { ++started; };
    std::mutex mu;
    std::map<std::size_t, std::string> seen;  // index -> text or error
    std::map<std::size_t, std::string> pieces;
    std::vector<std::size_t> skipped;
    if (streamed) {
      skipped = client.ChatStreamMany(
          batch,
          [&](std::size_t i, const StreamPiece& p) {
            const std::lock_guard<std::mutex> lock(mu);
            pieces[i] += std::string(p.text) + "|";
          },
          [&](StreamOutcome&& o) {
            const std::lock_guard<std::mutex> lock(mu);
            EXPECT_FALSE(o.canceled);
            EXPECT_LE(o.started, o.ended);
            const std::string got = o.answer.error.ok() ? o.answer.text : o.answer.error.message();
            EXPECT_TRUE(seen.emplace(o.index, got).second) << o.index;
          });
    } else {
      skipped = client.ChatMany(batch, [&](ChatOutcome&& o) {
        const std::lock_guard<std::mutex> lock(mu);
        EXPECT_FALSE(o.canceled);
        EXPECT_LE(o.started, o.ended);
        const std::string got = o.answer.ok() ? o.answer.value().Choices->at(0).Message.Content
                                              : o.answer.error().message();
        EXPECT_TRUE(seen.emplace(o.index, got).second) << o.index;
      });
    }
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(started, 40);
    EXPECT_LE(transport->max_in_flight(), 6);
    ASSERT_EQ(seen.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(seen[i], i % 5 == 4 ? "API错误 503: busy" : ids[i] + "!") << i;
      if (streamed && i % 5 != 4) {
        EXPECT_EQ(pieces[i], ids[i] + "|!|") << i;
      }
    }
    const std::string accept = streamed ? "text/event-stream" : "application/json";
    for (const std::string& a : transport->accepts()) EXPECT_EQ(a, accept);
  }
}

// After a cancel no call goes out: canceled before the batch starts, every
// call is listed as never started and none reaches the transport; canceled
// while a call is in flight, that call's outcome says so and the rest are
// listed. Every index is accounted for once.
TEST(BatchTest, ACancelEndsTheCallInFlightAndKeepsTheRestFromStarting) {
  std::map<std::string, PlayedTransport::Reply> replies;
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back("m" + std::to_string(i));
    replies[ids.back()] = {200, {R"({"choices":[]})"}};
  }
  struct Case {
    int cancel_at;  // the call during which the batch is canceled; -1: before the batch
  } cases[] = {{-1}, {0}, {3}, {11}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cancel at " + std::to_string(c.cancel_at));
    auto transport = std::make_shared<PlayedTransport>(replies);
    Config cfg{"http://gateway.test", "k", 0};
    const Client client(cfg, transport);
    Batch batch;
    batch.count = ids.size();
    batch.in_flight = 1;
    batch.timeout_seconds = 10;
    batch.cancel = Context::WithCancel();
    batch.request = [&](std::size_t i) { return Ask(ids[i]); };
    if (c.cancel_at < 0) batch.cancel.Cancel();
    transport->before = [&](const std::string& model) {
      if (c.cancel_at >= 0 && model == ids[c.cancel_at]) batch.cancel.Cancel();
    };
    std::vector<std::size_t> ended;
    const std::vector<std::size_t> skipped = client.ChatMany(batch, [&](ChatOutcome&& o) {
      ended.push_back(o.index);
      const bool by_cancel = static_cast<int>(o.index) == c.cancel_at;
      EXPECT_EQ(o.canceled, by_cancel) << o.index;
      EXPECT_EQ(o.answer.ok(), !by_cancel) << o.index;
    });
    std::vector<std::size_t> want_ended, want_skipped;
    for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
      (i <= c.cancel_at ? want_ended : want_skipped).push_back(static_cast<std::size_t>(i));
    }
    EXPECT_EQ(ended, want_ended);
    EXPECT_EQ(skipped, want_skipped);
    EXPECT_EQ(transport->models().size(), ended.size());
  }
}

}  // namespace
}  // namespace tolvex::client
