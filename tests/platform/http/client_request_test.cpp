// What the client puts on the wire and how it hands back statuses and bodies.

#include <gtest/gtest.h>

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

// The whole request text is compared, so a header that libcurl adds by itself, such as Accept or a
// form Content-Type on a POST, fails the test. What may appear unasked is Host, a User-Agent of
// tolvex-cli unless the caller gives its own, and Content-Length when there is a body, even an
// empty one.
TEST(ClientRequestTest, SendsOnlyTheHeadersTheCallerSet) {
  struct Case {
    std::string name;
    Request req;  // url holds only the path; the server's address goes in front
    // Everything after the Host line: the other headers in order, the blank line and the body. In
    // the second row {"model":"m"} is 13 bytes long, hence Content-Length: 13.
    std::string want_after_host;
  } cases[] = {
      {"get with authorization only",
       {"GET", "/v1/models", {{"Authorization", "Bearer k"}}, std::nullopt},
       "User-Agent: tolvex-cli\r\nAuthorization: Bearer k\r\n\r\n"},
      {"post with type and body",
       {"POST",
        "/v1/chat/completions",
        {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}},
        std::string(R"({"model":"m"})")},
       "User-Agent: tolvex-cli\r\nAuthorization: Bearer k\r\nContent-Type: application/json\r\n"
       "Content-Length: 13\r\n\r\n{\"model\":\"m\"}"},
      {"post with accept set",
       {"POST",
        "/v1/chat/completions",
        {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}},
        std::string("{}")},
       "User-Agent: tolvex-cli\r\nContent-Type: application/json\r\nAccept: text/event-stream\r\n"
       "Content-Length: 2\r\n\r\n{}"},
      {"post without content type gets none",
       {"POST", "/p", {}, std::string("a=b")},
       "User-Agent: tolvex-cli\r\nContent-Length: 3\r\n\r\na=b"},
      {"post with an empty body",
       {"POST", "/p", {}, std::string()},
       "User-Agent: tolvex-cli\r\nContent-Length: 0\r\n\r\n"},
      {"own user agent and an empty value",
       {"GET", "/", {{"User-Agent", "probe/2"}, {"X-Empty", ""}}, std::nullopt},
       "User-Agent: probe/2\r\nX-Empty:\r\n\r\n"},
  };
  for (const Case& c : cases) {
    TestServer server(ServeOk);
    Client client(0s);
    Request req = c.req;
    // Only the copy gets the full URL; c.req keeps the bare path, from which the expected request
    // line below is built.
    req.url = server.Url(c.req.url);
    const auto seen = Perform(client, req);
    ASSERT_TRUE(seen.response.error.ok()) << c.name << ": " << seen.response.error.message();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0], c.req.method + " " + c.req.url + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(server.port()) + "\r\n" + c.want_after_host)
        << c.name;
  }
}

// Dot segments, doubled slashes and existing escapes go out untouched, while a space and non-ASCII
// bytes are percent-encoded: the two Chinese characters are three UTF-8 bytes each, so six
// escapes. A fragment is dropped, and an empty path becomes "/".
TEST(ClientRequestTest, SendsThePathAsWritten) {
  struct Case {
    std::string path, want_target;
  } cases[] = {
      {"//v1/models", "//v1/models"},
      {"/a/./b/../c", "/a/./b/../c"},
      {"/prefix/v1/models?x=1", "/prefix/v1/models?x=1"},
      {"/a%20b", "/a%20b"},
      {"/a b", "/a%20b"},
      {"/模型", "/%E6%A8%A1%E5%9E%8B"},
      {"/p#fragment", "/p"},
      {"", "/"},
  };
  TestServer server(ServeOk);
  Client client(0s);
  for (const auto& c : cases) {
    const auto seen = Perform(client, testing::Get(server.Url(c.path)));
    ASSERT_TRUE(seen.response.error.ok()) << c.path << ": " << seen.response.error.message();
    // The rows share one server and its list grows, so the newest entry belongs to this row.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().substr(0, requests.back().find("\r\n")),
              "GET " + c.want_target + " HTTP/1.1")
        << c.path;
  }
}

TEST(ClientRequestTest, ReportsTheFinalStatusOnceWithItsBody) {
  struct Case {
    std::string name, reply;
    int status;
    std::string body;
  } cases[] = {
      {"not found", Reply(404, "{\"error\":\"no\"}"), 404, "{\"error\":\"no\"}"},
      {"interim block first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nhi", 201,
       "hi"},
      {"redirect is not followed",
       "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nmove", 302, "move"},
      {"chunked with trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n"
       "X-Trailer: t\r\n\r\n",
       200, "abcde"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"body until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 200,
       "to the end"},
  };
  for (const Case& c : cases) {
    TestServer server([&](Peer& peer) {
      peer.ReadRequest();
      peer.Send(c.reply);
      // Without a length or chunks only closing marks the end of the body, so for that row the
      // handler returns at once. In the others the connection stays open until the client closes
      // it, so the client must find the end from Content-Length, the last chunk or the 204 itself.
      if (c.reply.find("Connection: close") == std::string::npos) peer.AwaitClose();
    });
    Client client(5s);
    const auto seen = Perform(client, testing::Get(server.Url("/x")));
    EXPECT_TRUE(seen.response.error.ok()) << c.name << ": " << seen.response.error.message();
    EXPECT_EQ(seen.response.outcome, Outcome::kOk) << c.name;
    EXPECT_EQ(seen.response.status, c.status) << c.name;
    // One element means the status was reported once; reporting the interim block too would give
    // {100, 201}.
    EXPECT_EQ(seen.statuses, std::vector<int>{c.status}) << c.name;
    EXPECT_EQ(seen.body(), c.body) << c.name;
    // Following the 302 would add a second request, for /elsewhere.
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
}

// The second piece is written only after the client has shown the first to the caller, so a
// client that buffers the body waits for the server's give-up and sees both pieces at once.
TEST(ClientRequestTest, HandsEachPieceOverAsItArrives) {
  // Raised by the body callback and awaited by the server's handler. It and gave_up are declared
  // before the server because the handler refers to them.
  testing::Signal first_seen;
  std::atomic<bool> gave_up{false};
  TestServer server([&](Peer& peer) {
    peer.ReadRequest();
    peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nfirst\n\r\n");
    // The wait is bounded so that a buffering client ends in a failed check, not in a deadlock
    // with each side waiting for the other.
    if (!first_seen.WaitFor(2s)) gave_up = true;
    peer.Send("7\r\nsecond\n\r\n0\r\n\r\n");
    peer.AwaitClose();
  });
  Client client(5s);
  std::vector<std::string> chunks;
  const Response r = client.Do(testing::Get(server.Url("/stream")), Context::Background(), nullptr,
                               [&](std::string_view chunk) {
                                 chunks.emplace_back(chunk);
                                 first_seen.Notify();
                                 return true;
                               });
  EXPECT_TRUE(r.error.ok()) << r.error.message();
  // The handler sets gave_up before it sends the last piece, so the value is settled once Do has
  // returned a complete body.
  EXPECT_FALSE(gave_up) << "the first piece reached the caller only with the second";
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks[0], "first\n");
}

TEST(ClientRequestTest, StoppingClosesTheBodyAndTheNextCallStillWorks) {
  struct Case {
    std::string name;
    // True makes the status callback return false, and then the body callback must not run at all;
    // false lets the headers pass and stops at the first piece.
    bool stop_at_headers;
  } cases[] = {{"stop at headers", true}, {"stop in body", false}};
  for (const Case& c : cases) {
    TestServer server([](Peer& peer) {
      for (std::string req; !(req = peer.ReadRequest()).empty();) {
        if (req.find("/stop") == std::string::npos) {
          peer.Send(Reply(200, "ok"));
          continue;
        }
        // Promises 100 bytes and sends 4, so the transfer is still unfinished when the caller
        // stops it.
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
        peer.AwaitClose();  // the rest never comes: only closing ends the exchange
      }
    });
    Client client(5s);
    int body_calls = 0;
    const Response r = client.Do(
        testing::Get(server.Url("/stop")), Context::Background(),
        [&](int) { return !c.stop_at_headers; },
        [&](std::string_view) {
          ++body_calls;
          return false;
        });
    EXPECT_EQ(r.outcome, Outcome::kStoppedByCaller) << c.name;
    // Stopping is not a failure: the outcome tells it apart, the error stays ok and the status
    // already received is kept.
    EXPECT_TRUE(r.error.ok()) << c.name << ": " << r.error.message();
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(body_calls, c.stop_at_headers ? 0 : 1) << c.name;

    // The same client goes on, and must not take this answer for part of the 96 bytes still owed
    // to /stop.
    const auto next = Perform(client, testing::Get(server.Url("/next")));
    EXPECT_TRUE(next.response.error.ok()) << c.name << ": " << next.response.error.message();
    EXPECT_EQ(next.body(), "ok") << c.name;
  }
}

TEST(ClientRequestTest, ReusesTheConnectionForSequentialCalls) {
  TestServer server(ServeOk);
  Client client(5s);
  for (int i = 0; i < 3; ++i) {
    const auto seen = Perform(client, testing::Get(server.Url("/again")));
    ASSERT_TRUE(seen.response.error.ok()) << i << ": " << seen.response.error.message();
    EXPECT_EQ(seen.body(), "ok") << i;
  }
  EXPECT_EQ(server.requests().size(), 3u);
  // A single accepted connection proves the reuse; the count of requests alone would not.
  EXPECT_EQ(server.accepts(), 1);
}

TEST(ClientRequestTest, RethrowsWhatACallbackThrowsAfterCleaningUp) {
  TestServer server(ServeOk);
  Client client(5s);
  // The exception must leave Do with its type intact; the call after it shows that the client is
  // still usable.
  EXPECT_THROW(client.Do(testing::Get(server.Url("/a")), Context::Background(), nullptr,
                         [](std::string_view) -> bool { throw std::runtime_error("boom"); }),
               std::runtime_error);
  const auto next = Perform(client, testing::Get(server.Url("/b")));
  EXPECT_TRUE(next.response.error.ok()) << next.response.error.message();
  EXPECT_EQ(next.body(), "ok");
}

}  // namespace
}  // namespace tolvex::http
