// A reused connection that dies around a request: libcurl would send the request again on a
// fresh connection; the client lets it only when that cannot repeat what the server has seen.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "perform.h"
#include "platform/http/client.h"
#include "test_server.h"

namespace tolvex::http {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::Perform;
using testing::Reply;
using testing::ServeOk;
using testing::TestServer;

// What the first connection does after answering the request that opened it.
enum class Fault {
  kCloseAfterWhole,  // reads the next request whole, then closes without answering
  kResetAfterWhole,  // the same, then resets
  kCloseAfterPart,   // reads the first 20 bytes of the next request, then closes
  kCloseAfter64KiB,  // reads the first 64 KiB of the next request, then closes
  kCloseWhileIdle,   // closes at once
  kEveryConnection,  // closes after reading the next request whole, on every connection
};

// How many requests for /second the server has read whole, on any connection.
int SecondRequests(TestServer& server) {
  int n = 0;
  for (const std::string& r : server.requests()) n += r.find(" /second ") != std::string::npos;
  return n;
}

TEST(ClientResendTest, SendsAgainOnlyWhatCannotHaveReachedTheServer) {
  struct Case {
    std::string name;
    std::string method;
    std::size_t body_size;  // for a POST
    Fault fault;
    std::string want;   // the error, "URL" for the quoted URL; empty: 200 "ok"
    int read_whole;     // times the server read the request whole
    bool exact = true;  // false: want is only the start of the error
  } cases[] = {
      {"POST closed after it was read", "POST", 20, Fault::kCloseAfterWhole, "Post URL: EOF", 1},
      {"POST reset after it was read", "POST", 20, Fault::kResetAfterWhole,
       "Post URL: read: connection reset by peer", 1},
      {"POST closed after 20 bytes", "POST", 20, Fault::kCloseAfterPart,
       "Post URL: read: connection reset by peer", 0},
      {"POST of 1 MB closed inside its body", "POST", 1 << 20, Fault::kCloseAfter64KiB,
       "Post URL: ", 0, false},
      {"POST after the connection closed while idle", "POST", 20, Fault::kCloseWhileIdle, "", 1},
      {"GET closed after it was read", "GET", 0, Fault::kCloseAfterWhole, "", 2},
      {"GET closed after it was read, twice", "GET", 0, Fault::kEveryConnection, "Get URL: EOF", 2},
  };
  for (const Case& c : cases) {
    testing::Signal idle_closed;
    std::atomic<int> connections{0};
    TestServer server([&](Peer& p) {
      const bool first = connections.fetch_add(1) == 0;
      if (!first && c.fault != Fault::kEveryConnection) return ServeOk(p);
      if (first) {
        p.ReadRequest();
        p.Send(Reply(200, "ok"));
      }
      switch (c.fault) {
        case Fault::kCloseAfterWhole:
        case Fault::kEveryConnection:
          p.ReadRequest();
          break;
        case Fault::kResetAfterWhole:
          p.ReadRequest();
          p.Reset();
          break;
        case Fault::kCloseAfterPart:
          p.ReadBytes(20);
          break;
        case Fault::kCloseAfter64KiB:
          p.ReadBytes(64 << 10);
          break;
        case Fault::kCloseWhileIdle:
          p.Close();
          idle_closed.Notify();
          break;
      }
    });
    Client client(5s);
    // Opens the connection that the second request reuses (one thread keeps one handle).
    ASSERT_EQ(Perform(client, testing::Get(server.Url("/first"))).body(), "ok") << c.name;
    if (c.fault == Fault::kCloseWhileIdle) {
      ASSERT_TRUE(idle_closed.WaitFor(5s)) << c.name;
    }

    Request req = testing::Get(server.Url("/second"));
    req.method = c.method;
    if (c.method == "POST") req.body = std::string(c.body_size, 'x');
    const auto seen = Perform(client, req);

    std::string want = c.want;
    if (const auto at = want.find("URL"); at != std::string::npos) {
      want.replace(at, 3, "\"" + req.url + "\"");
    }
    if (want.empty()) {
      EXPECT_TRUE(seen.response.error.ok()) << c.name << ": " << seen.response.error.message();
      EXPECT_EQ(seen.body(), "ok") << c.name;
    } else if (c.exact) {
      EXPECT_EQ(seen.response.error.message(), want) << c.name;
    } else {
      EXPECT_EQ(seen.response.error.message().rfind(want, 0), 0u)
          << c.name << ": " << seen.response.error.message();
    }
    if (!want.empty()) {
      EXPECT_EQ(seen.response.outcome, Outcome::kSendError) << c.name;
    }
    EXPECT_EQ(SecondRequests(server), c.read_whole) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::http
