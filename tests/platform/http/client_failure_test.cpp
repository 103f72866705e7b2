// The error texts and outcomes of exchanges that fail, each against a server scripted to fail
// in one way.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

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

// A port on 127.0.0.1 that nothing listens on: bound, then closed again.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The same on ::1; 0 when this machine has no IPv6 loopback.
int ClosedPort6() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin6_port);
  }
  ::close(fd);
  return port;
}

// The kind a failed response's error must carry for its outcome: callers above tell failures
// apart by it, never by the text.
ErrorKind KindFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::kParseError:
      return ErrorKind::kParseUrl;
    case Outcome::kSendError:
    case Outcome::kBodyBroken:
      return ErrorKind::kTransport;
    case Outcome::kLimitBeforeHeaders:
    case Outcome::kLimitInBody:
      return ErrorKind::kClientLimit;
    case Outcome::kDeadlineBeforeHeaders:
    case Outcome::kDeadlineInBody:
      return ErrorKind::kDeadline;
    case Outcome::kCanceledBeforeHeaders:
    case Outcome::kCanceledInBody:
      return ErrorKind::kCanceled;
    case Outcome::kOk:
    case Outcome::kStoppedByCaller:
      break;
  }
  return ErrorKind::kNone;
}

// Whether the failure of an outcome struck while the body was being read, as its error tells.
bool InBodyFor(Outcome outcome) {
  return outcome == Outcome::kLimitInBody || outcome == Outcome::kDeadlineInBody ||
         outcome == Outcome::kCanceledInBody || outcome == Outcome::kBodyBroken;
}

void Stall(Peer& peer) {
  peer.ReadRequest();
  peer.AwaitClose();
}

// Headers with a Content-Length of 10, three bytes of body, then nothing more.
void StallInBody(Peer& peer) {
  peer.ReadRequest();
  peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  peer.AwaitClose();
}

TEST(ClientFailureTest, TellsWhatEndedTheExchange) {
  testing::Signal* piece_seen = nullptr;  // set anew for each case, before its server starts
  struct Case {
    std::string name;
    TestServer::Script script;
    std::chrono::nanoseconds client_limit;
    std::optional<std::chrono::nanoseconds> context_timeout;
    std::string method;
    Outcome outcome;
    std::string want;  // "URL" stands for the request URL in double quotes
    int status = 0;
    std::string body = "";  // what on_body saw
  } cases[] = {
      {"closed without answering", [](Peer& p) { p.ReadRequest(); }, 5s, std::nullopt, "GET",
       Outcome::kSendError, "Get URL: EOF"},
      {"reset before headers",
       [](Peer& p) {
         p.ReadRequest();
         p.Reset();
       },
       5s, std::nullopt, "POST", Outcome::kSendError, "Post URL: read: connection reset by peer"},
      {"closed inside the header block",
       [](Peer& p) {
         p.ReadRequest();
         p.Send("HTTP/1.1 200 OK\r\nContent-Le");
       },
       5s, std::nullopt, "GET", Outcome::kSendError, "Get URL: unexpected EOF"},
      {"not HTTP",
       [](Peer& p) {
         p.ReadRequest();
         p.Send("SSH-2.0-x\r\n\r\n");
       },
       5s, std::nullopt, "GET", Outcome::kSendError, "Get URL: malformed HTTP response"},
      {"client limit before headers", Stall, 300ms, std::nullopt, "GET",
       Outcome::kLimitBeforeHeaders,
       "Get URL: context deadline exceeded (client time limit exceeded while awaiting headers)"},
      {"context deadline before headers", Stall, 0s, 200ms, "POST", Outcome::kDeadlineBeforeHeaders,
       "Post URL: context deadline exceeded"},
      {"earlier context deadline governs", Stall, 5s, 200ms, "GET", Outcome::kDeadlineBeforeHeaders,
       "Get URL: context deadline exceeded"},
      {"earlier client limit governs", Stall, 200ms, 5s, "POST", Outcome::kLimitBeforeHeaders,
       "Post URL: context deadline exceeded (client time limit exceeded while awaiting headers)"},
      {"client limit in body", StallInBody, 300ms, std::nullopt, "GET", Outcome::kLimitInBody,
       "context deadline exceeded (client time limit or cancellation while reading body)", 200,
       "abc"},
      {"context deadline in body", StallInBody, 5s, 300ms, "POST", Outcome::kDeadlineInBody,
       "context deadline exceeded", 200, "abc"},
      {"body shorter than its length",
       [](Peer& p) {
         p.ReadRequest();
         p.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       },
       5s, std::nullopt, "GET", Outcome::kBodyBroken, "unexpected EOF", 200, "abc"},
      {"chunked body without its end",
       [](Peer& p) {
         p.ReadRequest();
         p.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
       },
       5s, std::nullopt, "GET", Outcome::kBodyBroken, "unexpected EOF", 200, "abc"},
      {"reset in body",
       [&](Peer& p) {
         p.ReadRequest();
         p.Send("HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\nabc");
         piece_seen->WaitFor(2s);  // a reset may discard data the client has not read yet
         p.Reset();
       },
       5s, std::nullopt, "GET", Outcome::kBodyBroken, "read: connection reset by peer", 500, "abc"},
  };
  for (const Case& c : cases) {
    testing::Signal signal;
    piece_seen = &signal;
    TestServer server(c.script);
    Client client(c.client_limit);
    Request req = testing::Get(server.Url("/v1/x"));
    req.method = c.method;
    if (c.method == "POST") req.body = "{}";
    const Context ctx =
        c.context_timeout ? Context::WithTimeout(*c.context_timeout) : Context::Background();
    const auto seen = Perform(client, req, ctx, [&] { signal.Notify(); });
    std::string want = c.want;
    if (const auto at = want.find("URL"); at != std::string::npos) {
      want.replace(at, 3, "\"" + req.url + "\"");
    }
    EXPECT_EQ(seen.response.error.message(), want) << c.name;
    EXPECT_FALSE(seen.response.error.ok()) << c.name;
    EXPECT_EQ(seen.response.outcome, c.outcome) << c.name;
    EXPECT_EQ(seen.response.error.kind(), KindFor(c.outcome)) << c.name;
    EXPECT_EQ(seen.response.error.in_body(), InBodyFor(c.outcome)) << c.name;
    EXPECT_EQ(seen.response.status, c.status) << c.name;
    EXPECT_EQ(seen.body(), c.body) << c.name;
  }
}

TEST(ClientFailureTest, RefusedConnectionNamesTheAddressAndHidesThePassword) {
  const int port = ClosedPort();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string url, want;
  } cases[] = {
      {"http://" + host + "/v1/models",
       "Get \"http://" + host + "/v1/models\": dial tcp " + host + ": connect: connection refused"},
      {"http://user:secret@" + host + "/v1/models", "Get \"http://user:***@" + host +
                                                        "/v1/models\": dial tcp " + host +
                                                        ": connect: connection refused"},
  };
  Client client(5s);
  for (const auto& c : cases) {
    const auto seen = Perform(client, testing::Get(c.url));
    EXPECT_EQ(seen.response.error.message(), c.want) << c.url;
    EXPECT_EQ(seen.response.outcome, Outcome::kSendError) << c.url;
    EXPECT_TRUE(seen.response.error.Is(ErrorKind::kTransport)) << c.url;
    EXPECT_TRUE(seen.statuses.empty()) << c.url;
  }
}

// Every descriptor taken when the socket is opened: the failure names the limit on open files,
// as a local failure (kIo), not as a refused connection or a lack of memory.
TEST(ClientFailureTest, NoDescriptorForTheSocketSaysSo) {
  const int port = ClosedPort();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string url = "http://" + host + "/v1/models";
  Client client(5s);
  Perform(client, testing::Get(url));  // the client's handle is made while descriptors are free
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  std::vector<int> taken;
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  const auto seen = Perform(client, testing::Get(url));
  for (const int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(seen.response.error.message(),
            "Get \"" + url + "\": dial tcp " + host + ": socket: too many open files");
  EXPECT_EQ(seen.response.outcome, Outcome::kSendError);
  EXPECT_TRUE(seen.response.error.Is(ErrorKind::kIo));
}

TEST(ClientFailureTest, RefusedOnIpv6LoopbackBracketsTheAddress) {
  const int port = ClosedPort6();
  if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string host = "[::1]:" + std::to_string(port);
  Client client(5s);
  const auto seen = Perform(client, testing::Get("http://" + host + "/v1/models"));
  EXPECT_EQ(seen.response.error.message(), "Get \"http://" + host + "/v1/models\": dial tcp " +
                                               host + ": connect: connection refused");
}

TEST(ClientFailureTest, RejectsWhatCannotBeSentWithoutSending) {
  struct Case {
    std::string method, url;
    std::vector<Header> headers;
    Outcome outcome;
    std::string want;
  } cases[] = {
      {"GET",
       "://x/v1/models",
       {},
       Outcome::kParseError,
       "parse \"://x/v1/models\": missing protocol scheme"},
      {"POST",
       "http://127.0.0.1:x/v1",
       {},
       Outcome::kParseError,
       "parse \"http://127.0.0.1:x/v1\": invalid port \":x\" after host"},
      {"GET",
       "http://host/a\nb",
       {},
       Outcome::kParseError,
       "parse \"http://host/a\\nb\": invalid control character in URL"},
      {"GET",
       "http://u:pw@host:x/",
       {},
       Outcome::kParseError,
       "parse \"http://u:***@host:x/\": invalid port \":x\" after host"},
      {"GET",
       "ftp://host/v1/models",
       {},
       Outcome::kSendError,
       "Get \"ftp://host/v1/models\": unsupported protocol scheme \"ftp\""},
      {"POST", "", {}, Outcome::kSendError, "Post \"\": unsupported protocol scheme \"\""},
      {"GET",
       "localhost:8080/v1",
       {},
       Outcome::kSendError,
       "Get \"localhost:8080/v1\": unsupported protocol scheme \"localhost\""},
      {"GET",
       "http:///v1/models",
       {},
       Outcome::kSendError,
       "Get \"http:///v1/models\": no host in request URL"},
      {"GET",
       "http://h/",
       {{"Bad Name", "v"}},
       Outcome::kSendError,
       "Get \"http://h/\": invalid header field name \"Bad Name\""},
      {"GET",
       "http://h/",
       {{"X-A", "v\r\nX-Injected: 1"}},
       Outcome::kSendError,
       "Get \"http://h/\": invalid header field value for \"X-A\""},
  };
  Client client(5s);
  for (const auto& c : cases) {
    const auto seen = Perform(client, {c.method, c.url, c.headers, std::nullopt});
    EXPECT_EQ(seen.response.error.message(), c.want) << c.url;
    EXPECT_EQ(seen.response.outcome, c.outcome) << c.url;
    EXPECT_EQ(seen.response.error.kind(), KindFor(c.outcome)) << c.url;
    EXPECT_EQ(seen.response.error.in_body(), InBodyFor(c.outcome)) << c.url;
  }
}

// A context that is already done fails at once; the follow-up call shows whether the failed one
// had opened a connection, since the server accepts connections in the order they were made.
TEST(ClientFailureTest, ContextAlreadyDoneContactsNobody) {
  const Context canceled = Context::WithCancel();
  canceled.Cancel();
  struct Case {
    std::string name;
    Context ctx;
    Outcome outcome;
    std::string cause;
  } cases[] = {
      {"zero timeout", Context::WithTimeout(0s), Outcome::kDeadlineBeforeHeaders,
       "context deadline exceeded"},
      {"negative timeout", Context::WithTimeout(-5s), Outcome::kDeadlineBeforeHeaders,
       "context deadline exceeded"},
      {"past deadline", Context::WithDeadline(Context::Clock::now() - 1s),
       Outcome::kDeadlineBeforeHeaders, "context deadline exceeded"},
      {"canceled", canceled, Outcome::kCanceledBeforeHeaders, "context canceled"},
  };
  for (const Case& c : cases) {
    TestServer server(ServeOk);
    Client client(5s);
    Request req = testing::Get(server.Url("/v1/chat/completions"));
    req.method = "POST";
    req.body = "{}";
    const auto seen = Perform(client, req, c.ctx);
    EXPECT_EQ(seen.response.error.message(), "Post \"" + req.url + "\": " + c.cause) << c.name;
    EXPECT_EQ(seen.response.outcome, c.outcome) << c.name;
    EXPECT_EQ(seen.response.error.kind(), KindFor(c.outcome)) << c.name;
    EXPECT_EQ(seen.response.error.in_body(), InBodyFor(c.outcome)) << c.name;

    Client other(5s);
    ASSERT_TRUE(Perform(other, testing::Get(server.Url("/after"))).response.error.ok()) << c.name;
    EXPECT_EQ(server.accepts(), 1) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
}

TEST(ClientFailureTest, CancelEndsAWaitingExchange) {
  TestServer server(Stall);
  Client client(5s);  // the limit only keeps a broken Cancel from hanging the test
  const Context ctx = Context::WithCancel();
  std::thread canceler([&] {  // once the request is at the server
    for (int i = 0; i < 10000 && server.requests().empty(); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    ctx.Cancel();
  });
  const auto seen = Perform(client, testing::Get(server.Url("/wait")), ctx);
  canceler.join();
  EXPECT_EQ(seen.response.error.message(), "Get \"" + server.Url("/wait") + "\": context canceled");
  EXPECT_EQ(seen.response.outcome, Outcome::kCanceledBeforeHeaders);
  EXPECT_TRUE(seen.response.error.Is(ErrorKind::kCanceled));
}

TEST(ClientFailureTest, CancelEndsTheBodyThroughACopyOfTheContext) {
  TestServer server(StallInBody);
  Client client(5s);
  const Context ctx = Context::WithTimeout(10s);
  const Context copy = ctx;
  std::string body;
  const Response r =
      client.Do(testing::Get(server.Url("/body")), ctx, nullptr, [&](std::string_view chunk) {
        body += chunk;
        copy.Cancel();
        return true;
      });
  EXPECT_EQ(r.error.message(), "context canceled");
  EXPECT_EQ(r.outcome, Outcome::kCanceledInBody);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body, "abc");
}

}  // namespace
}  // namespace tolvex::http
