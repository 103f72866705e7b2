// The engine that runs many exchanges from a few threads: every exchange ends as Client::Do
// would end it, the slot count holds exactly, slots keep their connections, exchanges are
// reported as they finish, and deadlines and cancels reach exchanges in flight and those not yet
// handed out.

#include "platform/http/multi_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "perform.h"
#include "platform/http/client.h"
#include "test_server.h"

namespace tolvex::http {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::Reply;
using testing::TestServer;

// A batch of prepared exchanges: hands them out in list order and keeps, per exchange, its
// response and body, and the order in which they finished.
class ListFeed : public ExchangeFeed {
 public:
  explicit ListFeed(std::vector<Exchange> list)
      : list_(std::move(list)), responses_(list_.size()), bodies_(list_.size()) {}

  bool Next(Exchange* next) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (handed_ == list_.size()) return false;
    const std::size_t i = handed_++;
    *next = std::move(list_[i]);
    next->tag = i;
    next->on_body = [this, i](std::string_view chunk) {
      bodies_[i] += chunk;  // one exchange's pieces come on one thread, one after another
      return true;
    };
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    return true;
  }

  void Finished(Exchange& ex, Response r) override {
    std::lock_guard<std::mutex> lock(mu_);
    responses_[ex.tag] = std::move(r);
    order_.push_back(ex.tag);
    --in_flight_;
    cv_.notify_all();
  }

  // Waits (a few seconds at most) until n exchanges have finished.
  bool AwaitFinished(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return order_.size() >= n; });
  }

  // Only after the batch has ended, or under AwaitFinished's guarantee for those finished.
  const Response& response(std::size_t i) const { return responses_[i]; }
  const std::string& body(std::size_t i) const { return bodies_[i]; }
  std::vector<std::size_t> order() {
    std::lock_guard<std::mutex> lock(mu_);
    return order_;
  }
  int max_in_flight() const { return max_in_flight_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Exchange> list_;
  std::size_t handed_ = 0;
  std::vector<Response> responses_;
  std::vector<std::string> bodies_;
  std::vector<std::size_t> order_;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
};

Exchange Get(std::string url, Context ctx = Context::Background()) {
  Exchange ex;
  ex.request = testing::Get(std::move(url));
  ex.ctx = std::move(ctx);
  return ex;
}

Exchange Post(std::string url, Context ctx = Context::Background()) {
  Exchange ex = Get(std::move(url), std::move(ctx));
  ex.request.method = "POST";
  ex.request.body = "{}";
  return ex;
}

// A whole response after which the server closes the connection, and says so: a slot that takes
// another exchange opens a fresh one.
std::string LastReply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// One script for many ways to fail, chosen by the request's path; one request per connection.
void Misbehave(Peer& peer) {
  const std::string req = peer.ReadRequest();
  auto is = [&](std::string_view path) {
    return req.find(" " + std::string(path) + " ") != std::string::npos;
  };
  if (is("/ok")) {
    peer.Send(LastReply(200, "fine"));
  } else if (is("/status")) {
    peer.Send(LastReply(503, "busy"));
  } else if (is("/eof")) {
    return;
  } else if (is("/reset")) {
    peer.Reset();
  } else if (is("/cut-head")) {
    peer.Send("HTTP/1.1 200 OK\r\nContent-Le");
  } else if (is("/not-http")) {
    peer.Send("SSH-2.0-x\r\n\r\n");
  } else if (is("/short-body")) {
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  } else if (is("/stall-body")) {
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    peer.AwaitClose();
  } else {  // stall before the headers
    peer.AwaitClose();
  }
}

// Runs all the exchanges in one batch with a slot each, and each again alone through
// Client::Do on a thread of its own: responses and bodies must agree.
TEST(MultiEngineTest, EndsEveryExchangeAsDoWould) {
  TestServer server(Misbehave);
  const int closed = [] {
    TestServer gone(Misbehave);
    return gone.port();
  }();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/v1";
  const Context canceled = Context::WithCancel();
  canceled.Cancel();
  // Wide enough apart that a loaded machine still gets the headers of the stalled bodies out
  // before the context's deadline, and reaches that deadline well before the client's limit.
  constexpr auto kLimit = 1200ms;
  // Built anew for each run, so that deadlines count from the run's start.
  auto exchanges = [&] {
    return std::vector<Exchange>{
        Get(server.Url("/ok")),
        Post(server.Url("/status")),
        Post(server.Url("/eof")),
        Post(server.Url("/reset")),
        Get(server.Url("/cut-head")),
        Get(server.Url("/not-http")),
        Get(server.Url("/short-body")),
        Get(server.Url("/stall")),                                // the client's limit
        Post(server.Url("/stall"), Context::WithTimeout(400ms)),  // the context's deadline
        Get(server.Url("/stall-body")),                           // the limit in the body
        Post(server.Url("/stall-body"), Context::WithTimeout(400ms)),
        Post(server.Url("/ok"), Context::WithTimeout(0s)),  // already passed
        Post(server.Url("/ok"), canceled),
        Post(refused),
        Get("http://127.0.0.1:x/"),
        Get("ftp://host/v1"),
    };
  };

  std::vector<Exchange> list = exchanges();
  const std::size_t n = list.size();
  ListFeed feed(std::move(list));
  RunExchanges(kLimit, n, feed);

  std::vector<Exchange> alone = exchanges();
  std::vector<testing::Seen> seen(n);
  Client client(kLimit);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < n; ++i) {
    threads.emplace_back(
        [&, i] { seen[i] = testing::Perform(client, alone[i].request, alone[i].ctx); });
  }
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < n; ++i) {
    const std::string& url = alone[i].request.url;
    EXPECT_EQ(feed.response(i).error.message(), seen[i].response.error.message()) << url;
    EXPECT_EQ(feed.response(i).outcome, seen[i].response.outcome) << url;
    EXPECT_EQ(feed.response(i).status, seen[i].response.status) << url;
    EXPECT_EQ(feed.body(i), seen[i].body()) << url;
  }
  // A few texts in full, so that both ways cannot agree on a wrong one.
  const std::map<std::size_t, std::string> want = {
      {0, ""},
      {2, "Post \"" + server.Url("/eof") + "\": EOF"},
      {3, "Post \"" + server.Url("/reset") + "\": read: connection reset by peer"},
      {7, "Get \"" + server.Url("/stall") +
              "\": context deadline exceeded (client time limit exceeded while awaiting headers)"},
      {8, "Post \"" + server.Url("/stall") + "\": context deadline exceeded"},
      {9, "context deadline exceeded (client time limit or cancellation while reading body)"},
      {10, "context deadline exceeded"},
      {12, "Post \"" + server.Url("/ok") + "\": context canceled"},
      {13, "Post \"" + refused + "\": dial tcp 127.0.0.1:" + std::to_string(closed) +
               ": connect: connection refused"},
  };
  for (const auto& [i, text] : want) EXPECT_EQ(feed.response(i).error.message(), text) << i;
  EXPECT_EQ(feed.body(0), "fine");
}

// The server holds its first answers until every slot has a request in flight, so the bound is
// reached as well as held; each slot keeps its one connection throughout.
TEST(MultiEngineTest, HoldsTheSlotCountExactlyAndEachSlotKeepsItsConnection) {
  constexpr int kSlots = 24;
  constexpr int kExchanges = 240;
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0, max_in_flight = 0, seen = 0;
  bool all_in = false;  // every slot has had a request in flight at once
  TestServer server([&](Peer& peer) {
    while (!peer.ReadRequest().empty()) {
      std::unique_lock<std::mutex> lock(mu);
      max_in_flight = std::max(max_in_flight, ++in_flight);
      if (in_flight == kSlots) all_in = true;
      cv.notify_all();
      if (++seen <= kSlots) cv.wait_for(lock, 10s, [&] { return all_in; });
      --in_flight;
      lock.unlock();
      peer.Send(Reply(200, "ok"));
    }
  });
  std::vector<Exchange> list;
  for (int i = 0; i < kExchanges; ++i) list.push_back(Post(server.Url("/v1/" + std::to_string(i))));
  ListFeed feed(std::move(list));
  RunExchanges(5s, kSlots, feed);

  for (int i = 0; i < kExchanges; ++i) {
    EXPECT_TRUE(feed.response(i).error.ok()) << i << ": " << feed.response(i).error.message();
    EXPECT_EQ(feed.body(i), "ok") << i;
  }
  EXPECT_EQ(max_in_flight, kSlots);
  EXPECT_EQ(feed.max_in_flight(), kSlots);
  EXPECT_EQ(server.accepts(), kSlots);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kExchanges));
}

// A server for batches in rounds: the first `slots` requests of each round are held until all
// of them are in, so that every slot of the batch has a connection of its own in use at once,
// however the engine's threads happen to start. Knows its open connections, to hang them up.
class RoundServer {
 public:
  explicit RoundServer(int slots)
      : slots_(slots), server_([this](Peer& peer) { Serve(peer); }) {}

  std::string Url() { return server_.Url("/v1/x"); }
  int accepts() { return server_.accepts(); }
  void NextRound() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = 0;
  }
  // Closes every open connection from the server's side; true once all are gone.
  bool HangUpAll() {
    std::unique_lock<std::mutex> lock(mu_);
    for (Peer* p : open_) p->Hangup();
    return cv_.wait_for(lock, 10s, [&] { return open_.empty(); });
  }

 private:
  void Serve(Peer& peer) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_.push_back(&peer);
    }
    while (!peer.ReadRequest().empty()) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (held_ < slots_) {
          ++held_;
          cv_.notify_all();
          cv_.wait_for(lock, 10s, [&] { return held_ >= slots_; });
        }
      }
      peer.Send(Reply(200, "ok"));
    }
    std::lock_guard<std::mutex> lock(mu_);
    open_.erase(std::find(open_.begin(), open_.end(), &peer));
    cv_.notify_all();
  }

  const int slots_;
  std::mutex mu_;
  std::condition_variable cv_;
  int held_ = 0;
  std::vector<Peer*> open_;
  TestServer server_;  // last: its scripts use the members above until it stops
};

// Runs a batch of 40 exchanges at 8 slots through pool; every one must succeed.
void RunRound(RoundServer& server, HandlePool& pool, bool keep) {
  std::vector<Exchange> list;
  for (int i = 0; i < 40; ++i) list.push_back(Post(server.Url()));
  ListFeed feed(std::move(list));
  server.NextRound();
  RunExchanges(5s, 8, feed, &pool, keep);
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(feed.response(i).error.ok()) << i << ": " << feed.response(i).error.message();
    EXPECT_EQ(feed.body(i), "ok") << i;
  }
}

// A batch that keeps its connections leaves them in the pool, and the next batch's slots make
// their exchanges on them: two batches at 8 slots connect 8 times. Without keeping, the second
// batch connects again (all but the calling thread's share, whose handle the pool keeps in any
// case).
TEST(MultiEngineTest, AKeepingBatchLeavesItsConnectionsToTheNext) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    RoundServer server(8);
    HandlePool pool;
    RunRound(server, pool, keep);
    RunRound(server, pool, false);
    if (keep) {
      EXPECT_EQ(server.accepts(), 8);
    } else if (EngineThreads(8) > 1) {
      EXPECT_GT(server.accepts(), 8);
    }
    pool.Close();
  }
}

// Kept connections that the server closes before the next batch (an idle timeout) are found
// closed when that batch would use them: each of its slots connects again, and no exchange fails.
TEST(MultiEngineTest, KeptConnectionsTheServerClosedAreMadeAgain) {
  RoundServer server(8);
  HandlePool pool;
  RunRound(server, pool, true);
  ASSERT_TRUE(server.HangUpAll());
  RunRound(server, pool, false);
  EXPECT_EQ(server.accepts(), 16);
  pool.Close();
}

// Exchanges are reported in the order their answers came, which the server sets here by
// answering one path at a time.
TEST(MultiEngineTest, ReportsExchangesInTheOrderTheyFinish) {
  const std::vector<std::size_t> answer_order = {3, 1, 4, 0, 2};
  std::mutex mu;
  std::condition_variable cv;
  std::size_t released = 0;  // how many of answer_order may be answered
  TestServer server([&](Peer& peer) {
    const std::string req = peer.ReadRequest();
    const std::size_t at = req.find("/n");
    const std::size_t which = std::stoul(req.substr(at + 2));
    const std::size_t rank =
        std::find(answer_order.begin(), answer_order.end(), which) - answer_order.begin();
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 10s, [&] { return released > rank; });
    lock.unlock();
    peer.Send(LastReply(200, std::to_string(which)));
  });
  std::vector<Exchange> list;
  for (std::size_t i = 0; i < answer_order.size(); ++i) {
    list.push_back(Get(server.Url("/n" + std::to_string(i))));
  }
  ListFeed feed(std::move(list));
  std::thread run([&] { RunExchanges(10s, answer_order.size(), feed); });
  for (std::size_t k = 0; k < answer_order.size(); ++k) {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++released;
      cv.notify_all();
    }
    ASSERT_TRUE(feed.AwaitFinished(k + 1)) << k;
  }
  run.join();
  EXPECT_EQ(feed.order(), answer_order);
  for (std::size_t i = 0; i < answer_order.size(); ++i) EXPECT_EQ(feed.body(i), std::to_string(i));
}

// One slot sends requests of alternating shapes on one connection: each goes out as its own
// exchange says, whatever the one before it was set up for.
TEST(MultiEngineTest, EachRequestGoesOutAsItsOwnExchangeSays) {
  TestServer server([](Peer& peer) {
    while (!peer.ReadRequest().empty()) peer.Send(Reply(200, "ok"));
  });
  auto post = [&](std::string path, std::string body) {
    Exchange ex = Post(server.Url(path));
    ex.request.headers = {{"Content-Type", "application/json"}};
    ex.request.body = std::move(body);
    return ex;
  };
  std::vector<Exchange> list;
  list.push_back(post("/a", "{\"n\":1}"));
  list.push_back(post("/a", "{\"n\":22}"));  // the same shape, another body
  list.push_back(Get(server.Url("/b")));
  list.push_back(post("/a", ""));
  list.push_back(post("/a", "{\"n\":333}"));
  list.back().request.headers.push_back({"X-Extra", "1"});
  list.push_back(post("/c", "{}"));
  const std::size_t n = list.size();
  ListFeed feed(std::move(list));
  RunExchanges(5s, 1, feed);

  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(feed.body(i), "ok") << i;
  const std::vector<std::string> got = server.requests();
  ASSERT_EQ(got.size(), n);
  struct Want {
    std::string line, body;
    bool extra;
  } want[] = {
      {"POST /a HTTP/1.1", "{\"n\":1}", false}, {"POST /a HTTP/1.1", "{\"n\":22}", false},
      {"GET /b HTTP/1.1", "", false},            {"POST /a HTTP/1.1", "", false},
      {"POST /a HTTP/1.1", "{\"n\":333}", true}, {"POST /c HTTP/1.1", "{}", false},
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& req = got[i];
    const std::size_t head_end = req.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << i;
    EXPECT_EQ(req.substr(0, req.find("\r\n")), want[i].line) << i;
    EXPECT_EQ(req.substr(head_end + 4), want[i].body) << i;
    const std::string head = req.substr(0, head_end);
    EXPECT_EQ(head.find("X-Extra: 1") != std::string::npos, want[i].extra) << i;
    EXPECT_EQ(head.find("Content-Type: application/json") != std::string::npos,
              want[i].line[0] == 'P')
        << i;
    if (want[i].line[0] == 'P') {
      EXPECT_NE(head.find("Content-Length: " + std::to_string(want[i].body.size())),
                std::string::npos)
          << i;
    }
  }
  EXPECT_EQ(server.accepts(), 1);
}

// A keep-alive server that answers two requests on each connection and closes it after reading
// the third: that request may have reached the gateway, so it fails and is never sent again,
// while the slot goes on with a fresh connection for the next one.
TEST(MultiEngineTest, APostWhoseBytesWentOutIsNeverSentAgain) {
  constexpr int kExchanges = 30;
  std::atomic<int> lost{0};  // requests read and left unanswered
  TestServer server([&](Peer& peer) {
    for (int n = 1; n <= 3; ++n) {
      if (peer.ReadRequest().empty()) return;
      if (n < 3) peer.Send(Reply(200, "ok"));
    }
    lost.fetch_add(1);
  });
  std::vector<Exchange> list;
  for (int i = 0; i < kExchanges; ++i) list.push_back(Post(server.Url("/p" + std::to_string(i))));
  ListFeed feed(std::move(list));
  RunExchanges(5s, 3, feed);

  std::map<std::string, int> seen;
  for (const std::string& req : server.requests()) ++seen[req.substr(0, req.find(" HTTP/"))];
  int failed = 0;
  for (int i = 0; i < kExchanges; ++i) {
    const std::string path = "/p" + std::to_string(i);
    EXPECT_EQ(seen["POST " + path], 1) << path;
    if (!feed.response(i).error.ok()) {
      ++failed;
      EXPECT_EQ(feed.response(i).error.message(), "Post \"" + server.Url(path) + "\": EOF");
    }
  }
  // Exactly the requests the server dropped fail; the rest succeed.
  EXPECT_GT(lost.load(), 0);
  EXPECT_EQ(failed, lost.load());
}

void Stall(Peer& peer) {
  peer.ReadRequest();
  peer.AwaitClose();
}

// Two slots, four exchanges: the first two are sent and then ended by their deadline or a cancel;
// the other two are already past it when a slot would take them, so they end at once and the
// server never sees them.
TEST(MultiEngineTest, DeadlineAndCancelReachExchangesInFlightAndNotYetStarted) {
  struct Case {
    std::string name;
    Context ctx;
    bool cancel;  // canceled once both slots are in flight
    Outcome outcome;
    std::string cause;
  } cases[] = {
      {"deadline", Context::WithTimeout(300ms), false, Outcome::kDeadlineBeforeHeaders,
       "context deadline exceeded"},
      {"cancel", Context::WithCancel(), true, Outcome::kCanceledBeforeHeaders, "context canceled"},
  };
  for (const Case& c : cases) {
    TestServer server(Stall);
    std::vector<Exchange> list;
    for (int i = 0; i < 4; ++i) list.push_back(Post(server.Url("/c" + std::to_string(i)), c.ctx));
    ListFeed feed(std::move(list));
    std::thread run([&] { RunExchanges(20s, 2, feed); });
    if (c.cancel) {
      for (int i = 0; i < 1000 && server.requests().size() < 2; ++i)
        std::this_thread::sleep_for(5ms);
      c.ctx.Cancel();
    }
    run.join();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(feed.response(i).error.message(),
                "Post \"" + server.Url("/c" + std::to_string(i)) + "\": " + c.cause)
          << c.name << " " << i;
      EXPECT_EQ(feed.response(i).outcome, c.outcome) << c.name << " " << i;
    }
    EXPECT_EQ(server.requests().size(), 2u) << c.name;
    EXPECT_EQ(feed.order().size(), 4u) << c.name;
  }
}

// A cancel while the body is being read ends that exchange alone; the other slot's goes on.
// The slow body is finished only after the canceled exchange has closed its connection.
TEST(MultiEngineTest, CancelInTheBodyEndsOnlyItsExchange) {
  testing::Signal stuck_closed;
  TestServer server([&stuck_closed](Peer& peer) {
    const std::string req = peer.ReadRequest();
    if (req.find("/slow") == std::string::npos) {
      peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
      if (peer.AwaitClose()) stuck_closed.Notify();
      return;
    }
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl");
    stuck_closed.WaitFor(10s);
    peer.Send("ow");
  });
  const Context doomed = Context::WithCancel();
  std::vector<Exchange> list = {Get(server.Url("/stuck"), doomed), Get(server.Url("/slow"))};
  list[0].on_headers = [doomed](int) {
    doomed.Cancel();
    return true;
  };
  ListFeed feed(std::move(list));
  RunExchanges(5s, 2, feed);
  EXPECT_EQ(feed.response(0).error.message(), "context canceled");
  EXPECT_EQ(feed.response(0).outcome, Outcome::kCanceledInBody);
  EXPECT_EQ(feed.response(0).status, 200);
  EXPECT_TRUE(feed.response(1).error.ok()) << feed.response(1).error.message();
  EXPECT_EQ(feed.body(1), "slow");
}

// A body callback that says stop ends its exchange as stopped by the caller, and a feed that
// throws stops the handing out; the exception comes back once the running exchanges are over.
TEST(MultiEngineTest, StopsAndExceptionsEndTheBatchCleanly) {
  TestServer server(testing::ServeOk);
  std::vector<Exchange> list = {Get(server.Url("/a")), Get(server.Url("/b"))};
  ListFeed stopping(std::move(list));
  class Stopper : public ExchangeFeed {
   public:
    explicit Stopper(ListFeed& inner) : inner_(inner) {}
    bool Next(Exchange* next) override {
      if (!inner_.Next(next)) return false;
      next->on_body = [](std::string_view) { return false; };
      return true;
    }
    void Finished(Exchange& ex, Response r) override { inner_.Finished(ex, std::move(r)); }

   private:
    ListFeed& inner_;
  } stopper(stopping);
  RunExchanges(5s, 2, stopper);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(stopping.response(i).outcome, Outcome::kStoppedByCaller) << i;
    EXPECT_EQ(stopping.response(i).status, 200) << i;
  }

  class Throwing : public ExchangeFeed {
   public:
    explicit Throwing(std::string url) : url_(std::move(url)) {}
    bool Next(Exchange* next) override {
      if (handed_.fetch_add(1) >= 3) throw std::runtime_error("feed broke");
      *next = Get(url_);
      return true;
    }
    void Finished(Exchange&, Response) override { finished_.fetch_add(1); }
    std::atomic<int> handed_{0}, finished_{0};

   private:
    std::string url_;
  } throwing(server.Url("/t"));
  EXPECT_THROW(RunExchanges(5s, 2, throwing), std::runtime_error);
  EXPECT_EQ(throwing.finished_.load(), 3);
}

// A body callback that stops at an end marker: with read_tail, the rest of the body is read
// so that the slot's connection serves the next exchange, unless that rest is long or does not
// come; then the connection is closed and the next exchange opens another. Either way each
// exchange ends as stopped by the caller, and a tail that never ends holds nothing up.
TEST(MultiEngineTest, AStoppedBodyKeepsItsConnectionOnlyWhenItsTailEndsAtOnce) {
  enum class Tail { kEndsAtOnce, kTooLong, kNeverEnds };
  const struct Case {
    const char* name;
    Tail tail;
    bool read_tail;
    int accepts;  // for three exchanges on one slot
  } cases[] = {
      {"tail read", Tail::kEndsAtOnce, true, 1},
      {"tail not read", Tail::kEndsAtOnce, false, 3},
      {"tail too long", Tail::kTooLong, true, 3},
      {"tail never ends", Tail::kNeverEnds, true, 3},
  };
  auto chunk = [](const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](Peer& peer) {
      while (!peer.ReadRequest().empty()) {
        peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                  chunk("piece\n") + chunk("END\n"));
        if (c.tail == Tail::kNeverEnds) {
          peer.AwaitClose();
          return;
        }
        if (c.tail == Tail::kTooLong) peer.Send(chunk(std::string(8192, 'x')));
        peer.Send("0\r\n\r\n");
      }
    });
    std::vector<Exchange> list;
    for (int i = 0; i < 3; ++i) list.push_back(Post(server.Url("/s")));
    ListFeed inner(std::move(list));
    class UntilEnd : public ExchangeFeed {
     public:
      UntilEnd(ListFeed& inner, bool read_tail) : inner_(inner), read_tail_(read_tail) {}
      bool Next(Exchange* next) override {
        if (!inner_.Next(next)) return false;
        next->read_tail = read_tail_;
        next->on_body = [seen = std::string()](std::string_view chunk) mutable {
          seen += chunk;
          return seen.find("END") == std::string::npos;
        };
        return true;
      }
      void Finished(Exchange& ex, Response r) override { inner_.Finished(ex, std::move(r)); }

     private:
      ListFeed& inner_;
      bool read_tail_;
    } feed(inner, c.read_tail);
    RunExchanges(20s, 1, feed);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(inner.response(i).outcome, Outcome::kStoppedByCaller) << i;
      EXPECT_TRUE(inner.response(i).error.ok()) << i << ": " << inner.response(i).error.message();
      EXPECT_EQ(inner.response(i).status, 200) << i;
    }
    EXPECT_EQ(server.accepts(), c.accepts);
  }
}

}  // namespace
}  // namespace tolvex::http
