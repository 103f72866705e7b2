// Many threads sharing one Client.

#include <gtest/gtest.h>

#include <thread>

#include "perform.h"
#include "platform/http/client.h"
#include "test_server.h"

namespace tolvex::http {
namespace {

using namespace std::chrono_literals;
using testing::Perform;
using testing::ServeOk;
using testing::TestServer;

// Every call succeeds, and connections are kept per borrowed handle: no more are opened than
// calls ever ran at once.
TEST(ClientConcurrencyTest, ThreadsShareOneClientAndReuseConnections) {
  constexpr int kThreads = 32;
  constexpr int kCallsEach = 50;
  TestServer server(ServeOk);
  Client client(10s);
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        Request req = testing::Get(server.Url("/t" + std::to_string(t) + "/" + std::to_string(i)));
        if (i % 2 == 1) {
          req.method = "POST";
          req.body = "call " + std::to_string(i);
        }
        const auto seen = Perform(client, req);
        if (!seen.response.error.ok() || seen.response.status != 200 || seen.body() != "ok") {
          failures[t].push_back(req.url + ": " + seen.response.error.message());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], std::vector<std::string>{}) << t;
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(kThreads * kCallsEach));
  EXPECT_LE(server.accepts(), kThreads);
}

// Canceling one context ends only the exchanges bound to it.
TEST(ClientConcurrencyTest, CancelReachesOnlyItsOwnExchanges) {
  testing::Signal doomed_ended;  // the rest of each slow body waits for it
  TestServer server([&doomed_ended](testing::Peer& peer) {
    for (std::string req; !(req = peer.ReadRequest()).empty();) {
      if (req.find("/slow") == std::string::npos) {
        peer.Send(testing::Reply(200, "ok"));
        continue;
      }
      peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl");
      doomed_ended.WaitFor(10s);
      peer.Send("ow");
    }
  });
  Client client(5s);
  const Context doomed = Context::WithCancel();
  const Context spared = Context::WithCancel();
  testing::Signal both_in_body;
  std::atomic<int> in_body{0};
  auto run = [&](const Context& ctx, testing::Seen* out) {
    *out = Perform(client, testing::Get(server.Url("/slow")), ctx, [&] {
      if (in_body.fetch_add(1) + 1 == 2) both_in_body.Notify();
    });
  };
  testing::Seen doomed_seen, spared_seen;
  std::thread a(run, doomed, &doomed_seen);
  std::thread b(run, spared, &spared_seen);
  both_in_body.WaitFor(2s);
  doomed.Cancel();
  a.join();
  doomed_ended.Notify();
  b.join();
  EXPECT_EQ(doomed_seen.response.outcome, Outcome::kCanceledInBody);
  EXPECT_EQ(doomed_seen.response.error.message(), "context canceled");
  EXPECT_TRUE(spared_seen.response.error.ok()) << spared_seen.response.error.message();
  EXPECT_EQ(spared_seen.body(), "slow");
}

}  // namespace
}  // namespace tolvex::http
