// The gateway client against scripted loopback servers: what it sends, how it
// reads answers, and the exact error texts of every way a call can fail.

#include "client/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "platform/http/client.h"
#include "platform/http/test_server.h"

namespace tolvex::client {
namespace {

using namespace std::chrono_literals;
using http::testing::Peer;
using http::testing::Reply;
using http::testing::TestServer;

// A script that answers every request on its connection with the same bytes.
TestServer::Script Answer(std::string bytes) {
  // The lambda owns a copy of bytes, so the script can outlive the argument. Reading a request
  // before each send lets one open connection carry several calls; the first empty read ends the
  // loop.
  return [bytes](Peer& p) {
    while (!p.ReadRequest().empty()) p.Send(bytes);
  };
}

// A client on cfg whose overall limit is `limit` (shorter than whole seconds).
Client ClientWithLimit(Config& cfg, std::chrono::nanoseconds limit) {
  return Client(cfg, std::make_shared<http::Client>(limit));
}

// Keeps the blank line, so the last header also ends in \r\n and a search for a whole header line
// finds it. raw must hold a blank line: without one, npos + 4 wraps to 3 and three characters come
// back.
std::string Head(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 4); }

std::string Body(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

std::string Chunked(const std::vector<std::string>& pieces) {
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const auto& p : pieces) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", p.size());
    out += size + p + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Content goes into the JSON as it is, so it must need no escaping: a quote or backslash would
// break the payload. The empty line at the end closes the event.
std::string Data(std::string_view content) {
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + std::string(content) +
         "\"}}]}\n\n";
}

// Returns a fresh request on each call, which matters because ChatStream sets Stream on the
// request it is given.
ChatRequest Hello() {
  ChatRequest req;
  req.Model = "m";
  req.Messages = {{"user", "hi"}};
  return req;
}

// Zero stands for the default, which NewClient writes back into the caller's Config, so it needs
// an object it can change. A negative value is left as it is.
TEST(NewClientTest, ZeroTimeoutBecomesSixtyInTheCallersRecord) {
  Config cfg{"http://127.0.0.1:1", "k", 0};
  NewClient(cfg);
  EXPECT_EQ(cfg.Timeout, 60);
  Config neg{"http://127.0.0.1:1", "k", -1};
  NewClient(neg);
  EXPECT_EQ(neg.Timeout, -1);
}

// A limit of any count of seconds is a limit far away, never one whose count
// of nanoseconds has wrapped around (20211507185753197 s would wrap to 512 ns).
TEST(NewClientTest, HugeTimeoutsStillLetAnswersArrive) {
  TestServer server(Answer(Reply(200, R"({"object":"list","data":[{"id":"a"}]})")));
  // 2^33 s is about 8.59e18 ns and still fits below the int64 limit of about 9.22e18; the other
  // two go far past it. So the values lie on both sides of the point where a plain multiplication
  // overflows.
  for (const int64_t seconds : {int64_t{1} << 33, int64_t{20'211'507'185'753'197}, INT64_MAX}) {
    Config cfg{server.Url(""), "k", seconds};
    const ErrorOr<ModelListResponse> r = NewClient(cfg).ListModels();
    EXPECT_TRUE(r.ok()) << seconds << ": " << r.error().message();
    EXPECT_EQ(cfg.Timeout, seconds);
  }
}

// The base URL and the path are joined as plain strings, without tidying slashes: a base ending in
// / gives //v1/models, and a base with its own path keeps it.
TEST(ListModelsTest, SendsOnlyTheAuthorizationHeaderToTheConcatenatedUrl) {
  TestServer server(Answer(Reply(200, R"({"object":"list","data":[]})")));
  struct Case {
    std::string base, want_path;
  } cases[] = {
      {server.Url(""), "/v1/models"},
      {server.Url("/"), "//v1/models"},
      {server.Url("/gw/api"), "/gw/api/v1/models"},
  };
  for (const auto& c : cases) {
    Config cfg{c.base, "sekret", 0};
    Client client = NewClient(cfg);
    ASSERT_TRUE(client.ListModels().ok()) << c.base;
    const std::string raw = server.requests().back();
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET " + c.want_path + " HTTP/1.1") << c.base;
    EXPECT_NE(raw.find("\r\nAuthorization: Bearer sekret\r\n"), std::string::npos) << raw;
    // The colon in Accept: limits that check to the header of exactly this name, so
    // Accept-Encoding would pass. The chat test searches for Accept without the colon and is
    // stricter.
    for (const char* absent : {"Content-Type", "Content-Length", "Accept:", "Expect"}) {
      EXPECT_EQ(raw.find(absent), std::string::npos) << absent << " in " << raw;
    }
    EXPECT_EQ(Body(raw), "");
  }
}

// The cases fix how a body is read: unknown members are skipped, ID matches id, text after the
// first value is ignored, and null gives an empty record. A number such as 1.7e9 is refused for
// created, although its value is whole. Input that ends early is EOF when empty and unexpected EOF
// when a value was begun.
TEST(ListModelsTest, DecodesUnderTheReadingRules) {
  struct Case {
    std::string body;
    std::string want_error;  // empty: success
    std::vector<std::string> want_ids;
    bool want_data_present;
  } cases[] = {
      {R"({"object":"list","data":[{"id":"a","extra":{"x":[1]},"owned_by":"o"},{"ID":"b"}]})",
       "",
       {"a", "b"},
       true},
      {R"({"object":"list"})", "", {}, false},
      {R"({"object":"list","data":null})", "", {}, false},
      {"null", "", {}, false},
      {R"({"data":[{"id":"a"}]} trailing text)", "", {"a"}, true},
      {R"({"data":[{"id":"a","created":1.7e9}]})", "json: cannot unmarshal", {}, false},
      {R"([{"id":"a"}])", "json: cannot unmarshal", {}, false},
      {"", "EOF", {}, false},
      {R"({"data":[{"id":"a")", "unexpected EOF", {}, false},
      {"<html><body>502</body></html>",
       "invalid character '<' looking for beginning of value",
       {},
       false},
  };
  for (const auto& c : cases) {
    TestServer server(Answer(Reply(200, c.body)));
    Config cfg{server.Url(""), "k", 0};
    ErrorOr<ModelListResponse> got = NewClient(cfg).ListModels();
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.ok()) << c.body;
      EXPECT_EQ(got.error().message().substr(0, c.want_error.size()), c.want_error) << c.body;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.body << ": " << got.error().message();
    // Data is an optional: an absent or null member leaves it unset, which is a different state
    // from a list with no entries.
    EXPECT_EQ(got.value().Data.has_value(), c.want_data_present) << c.body;
    std::vector<std::string> ids;
    if (got.value().Data) {
      for (const auto& e : *got.value().Data) ids.push_back(e.ID);
    }
    EXPECT_EQ(ids, c.want_ids) << c.body;
  }
}

// Success means status 200 alone: the 201 reply carries a list that would decode, yet it fails.
// The body is quoted byte for byte, including its final line feed, and a 204 without a body leaves
// nothing after the colon.
TEST(ListModelsTest, OtherStatusesAreGatewayErrorsWithTheWholeBody) {
  struct Case {
    std::string reply, want;
    int status;
  } cases[] = {
      {Reply(401, "{\"error\":\"bad key\"}\n"), "API错误 401: {\"error\":\"bad key\"}\n", 401},
      {"HTTP/1.1 204 No Content\r\n\r\n", "API错误 204: ", 204},
      {Reply(201, R"({"object":"list","data":[]})"), R"(API错误 201: {"object":"list","data":[]})",
       201},
      {Reply(500, "line one\nline two"), "API错误 500: line one\nline two", 500},
  };
  for (const auto& c : cases) {
    TestServer server(Answer(c.reply));
    Config cfg{server.Url(""), "k", 0};
    ErrorOr<ModelListResponse> got = NewClient(cfg).ListModels();
    ASSERT_FALSE(got.ok()) << c.reply;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(ErrorKind::kHttpStatus)) << c.reply;
    EXPECT_EQ(got.error().status(), c.status) << c.reply;
  }
}

TEST(ListModelsTest, TransportFailuresNameTheCallAndUrl) {
  // A port that nothing listens on.
  int closed_port;
  {
    TestServer gone(Answer(""));
    closed_port = gone.port();
  }
  Config refused{"http://127.0.0.1:" + std::to_string(closed_port), "k", 0};
  ErrorOr<ModelListResponse> r = NewClient(refused).ListModels();
  ASSERT_FALSE(r.ok());
  const std::string prefix =
      "Get \"http://127.0.0.1:" + std::to_string(closed_port) + "/v1/models\": ";
  EXPECT_EQ(r.error().message().substr(0, prefix.size()), prefix) << r.error().message();
  EXPECT_TRUE(r.error().Is(ErrorKind::kTransport));

  // Takes the request and keeps the connection open without a reply, so the time limit has to end
  // the call. A script that returned here would close the connection and test another failure.
  TestServer silent([](Peer& p) {
    p.ReadRequest();
    p.AwaitClose();
  });
  Config cfg{silent.Url(""), "k", 0};
  r = ClientWithLimit(cfg, 300ms).ListModels();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().message(),
      "Get \"" + silent.Url("/v1/models") +
          "\": context deadline exceeded (client time limit exceeded while awaiting headers)");
  EXPECT_TRUE(r.error().Is(ErrorKind::kClientLimit));

  // The header promises 100 bytes and 9 arrive, so the limit strikes after the headers. From then
  // on the text has no method and URL in front, and its tail speaks of reading the body.
  TestServer stall_in_body([](Peer& p) {
    p.ReadRequest();
    p.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[");
    p.AwaitClose();
  });
  Config cfg2{stall_in_body.Url(""), "k", 0};
  r = ClientWithLimit(cfg2, 300ms).ListModels();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "context deadline exceeded (client time limit or cancellation while reading body)");
  EXPECT_TRUE(r.error().Is(ErrorKind::kClientLimit));  // the cut, not the JSON it left unfinished
}

// The 21 bytes sent make one whole JSON value, though the header promised 100. Decoding needs just
// the first value, so the stall behind it is no failure; the body in the test above is cut inside
// a value and fails.
TEST(ListModelsTest, ACompleteValueBeforeAStallStillCounts) {
  TestServer server([](Peer& p) {
    p.ReadRequest();
    p.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[{\"id\":\"a\"}]}");
    p.AwaitClose();
  });
  Config cfg{server.Url(""), "k", 0};
  ErrorOr<ModelListResponse> r = ClientWithLimit(cfg, 300ms).ListModels();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r.value().Data)[0].ID, "a");
}

TEST(ChatTest, WritesTheRequestCompactWithEmptyMembersLeftOut) {
  TestServer server(Answer(Reply(200, R"({"id":"x","choices":[]})")));
  struct Case {
    int64_t max_tokens;
    double temperature;
    bool stream;
    std::string content;
    std::string want;
  } cases[] = {
      {0, 0, false, "hi", R"({"model":"m","messages":[{"role":"user","content":"hi"}]})"},
      {1024, 0.7, false, "hi",
       R"({"model":"m","messages":[{"role":"user","content":"hi"}],"max_tokens":1024,"temperature":0.7})"},
      {-5, -0.0, true, "a<b>&c",
       R"({"model":"m","messages":[{"role":"user","content":"a\u003cb\u003e\u0026c"}],"max_tokens":-5,"stream":true})"},
  };
  Config cfg{server.Url(""), "k", 0};
  Client client = NewClient(cfg);
  for (const auto& c : cases) {
    ChatRequest req = Hello();
    req.MaxTokens = c.max_tokens;
    req.Temperature = c.temperature;
    req.Stream = c.stream;
    req.Messages[0].Content = c.content;
    ASSERT_TRUE(client.Chat(req).ok()) << c.want;
    const std::string raw = server.requests().back();
    EXPECT_EQ(Body(raw), c.want);
    EXPECT_NE(Head(raw).find("\r\nContent-Type: application/json\r\n"), std::string::npos) << raw;
    EXPECT_NE(Head(raw).find("\r\nContent-Length: " + std::to_string(c.want.size()) + "\r\n"),
              std::string::npos)
        << raw;
    EXPECT_EQ(Head(raw).find("Expect"), std::string::npos) << raw;
    EXPECT_EQ(Head(raw).find("Accept"), std::string::npos) << raw;
  }
}

// JSON has no form for NaN or infinity, so encoding fails before a connection is opened, and the
// server's count stays 0 after all six calls. Chat reports the error in its ErrorOr, ChatStream in
// the error of its StreamResult.
TEST(ChatTest, NonFiniteTemperatureFailsBeforeSending) {
  TestServer server(Answer(Reply(200, "{}")));
  Config cfg{server.Url(""), "k", 0};
  Client client = NewClient(cfg);
  struct Case {
    double t;
    std::string want;
  } cases[] = {{std::nan(""), "json: unsupported value: NaN"},
               {INFINITY, "json: unsupported value: +Inf"},
               {-INFINITY, "json: unsupported value: -Inf"}};
  for (const auto& c : cases) {
    ChatRequest req = Hello();
    req.Temperature = c.t;
    ErrorOr<ChatResponse> r = client.Chat(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
    StreamResult s = client.ChatStream(req, StreamHandler{});
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.error.message(), c.want);
  }
  EXPECT_EQ(server.accepts(), 0);
}

// The extra member is read past and does not come back when the record is encoded. The rest
// returns in the same order, with the Chinese text as plain UTF-8 and not as escapes.
TEST(ChatTest, DecodesTheAnswerAndReencodesIt) {
  TestServer server(Answer(Reply(
      200,
      R"({"id":"c1","object":"chat.completion","created":7,"model":"m","extra":1,)"
      R"("choices":[{"index":0,"message":{"role":"assistant","content":"你好"},"finish_reason":"stop"}],)"
      R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})")));
  Config cfg{server.Url(""), "k", 0};
  ErrorOr<ChatResponse> r = NewClient(cfg).Chat(Hello());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(
      EncodeChatResponse(r.value()),
      R"({"id":"c1","object":"chat.completion","created":7,"model":"m",)"
      R"("choices":[{"index":0,"message":{"role":"assistant","content":"你好"},"finish_reason":"stop"}],)"
      R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})");
  // Unlike a request, an answer is encoded with its zero members. Choices that were not set become
  // null, not an empty list.
  ChatResponse empty;
  EXPECT_EQ(EncodeChatResponse(empty),
            R"({"id":"","object":"","created":0,"model":"","choices":null,)"
            R"("usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})");
}

// A whole status-200 answer that holds an error and no choice is a failed
// call, the answer's value quoted as it came; any other answer is decoded.
TEST(ChatTest, ErrorAnswersWithStatus200Fail) {
  const std::string error = R"({"error":{"message":"no quota","code":429}})";
  // A null error counts as none, while false or an empty object counts. An empty or null choices
  // list is no choice. The error wins over a type mismatch: created as a string fails the last
  // case, but beside an error that error is reported. A body cut short is no whole answer and
  // gives the plain JSON error. Line feeds after the value are dropped from the quote, those
  // before it stay.
  struct Case {
    std::string body;
    std::string want_error;  // empty: success
  } cases[] = {
      {error, "API错误 200: " + error},
      {"\n" + error + "\n\n", "API错误 200: \n" + error},
      {R"({"id":"x","error":"down","choices":[]})",
       R"(API错误 200: {"id":"x","error":"down","choices":[]})"},
      {R"({"error":{},"choices":null,"created":"x"})",
       R"(API错误 200: {"error":{},"choices":null,"created":"x"})"},
      {R"({"ERROR":false})", R"(API错误 200: {"ERROR":false})"},
      {R"({"error":null,"choices":[]})", ""},
      {R"({"error":{"message":"x"},"choices":[{"message":{"content":"ok"}}]})", ""},
      {R"({"error":{"message":"x"})", "unexpected EOF"},
      {R"({"created":"x"})", R"(json: cannot unmarshal string into field "created" of type int64)"},
  };
  for (const auto& c : cases) {
    TestServer server(Answer(Reply(200, c.body)));
    Config cfg{server.Url(""), "k", 0};
    ErrorOr<ChatResponse> r = NewClient(cfg).Chat(Hello());
    if (c.want_error.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message(), c.want_error) << c.body;
    if (c.want_error.starts_with("API错误")) {
      EXPECT_TRUE(r.error().Is(ErrorKind::kHttpStatus)) << c.body;
    }
  }
}

TEST(ChatWithContextTest, DeadlinesAndCancelGiveTheirOwnTextsAndKinds) {
  TestServer silent([](Peer& p) {
    p.ReadRequest();
    p.AwaitClose();
  });
  Config cfg{silent.Url(""), "k", 0};
  Client client = NewClient(cfg);
  const std::string url = "\"" + silent.Url("/v1/chat/completions") + "\"";

  // A deadline of zero or less has already passed, so the call fails before it connects, in the
  // same words as a deadline that runs out later.
  ErrorOr<ChatResponse> r = client.ChatWithContext(client.WithTimeout(0), Hello());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Post " + url + ": context deadline exceeded");
  r = client.ChatWithContext(client.WithTimeout(-3), Hello());
  EXPECT_EQ(r.error().message(), "Post " + url + ": context deadline exceeded");
  // Has to stand before the next call, which does reach the server and would raise the count.
  EXPECT_EQ(silent.accepts(), 0);

  r = client.ChatWithContext(Context::WithTimeout(200ms), Hello());
  EXPECT_EQ(r.error().message(), "Post " + url + ": context deadline exceeded");

  TestServer stall_in_body([](Peer& p) {
    p.ReadRequest();
    p.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":");
    p.AwaitClose();
  });
  Config cfg2{stall_in_body.Url(""), "k", 0};
  // Once the headers are in, the method and URL are left out of the text, as for ListModels. The
  // context's deadline adds no remark in brackets; such a remark marks the client's own limit.
  r = NewClient(cfg2).ChatWithContext(Context::WithTimeout(200ms), Hello());
  EXPECT_EQ(r.error().message(), "context deadline exceeded");
  EXPECT_TRUE(r.error().Is(ErrorKind::kDeadline));

  const Context canceled = Context::WithCancel();
  canceled.Cancel();
  r = client.ChatWithContext(canceled, Hello());
  EXPECT_EQ(r.error().message(), "Post " + url + ": context canceled");
  EXPECT_TRUE(r.error().Is(ErrorKind::kCanceled));

  // The client's own limit is earlier than the context's deadline.
  r = ClientWithLimit(cfg, 200ms).ChatWithContext(Context::WithTimeout(5s), Hello());
  // Of the two limits the earlier one, 200ms against 5s, decides both the text and the kind.
  EXPECT_EQ(r.error().message(),
            "Post " + url +
                ": context deadline exceeded (client time limit exceeded while awaiting headers)");
  EXPECT_TRUE(r.error().Is(ErrorKind::kClientLimit));
}

// Line rules: spaces before data: are allowed, one space after the colon is dropped, and trailing
// spaces do not hide [DONE]. With two spaces after the colon one is left before [DONE], so that
// line neither ends the stream nor parses, and reading goes on to give ab. A last line without a
// line feed is not used.
TEST(ChatStreamTest, HandsPiecesOverInOrderAndStopsAtDone) {
  // Payload rules: the first choice counts and a second is ignored. A payload that does not fit
  // the record, or has text after its value, is skipped whole and the stream goes on. That is
  // stricter than ListModels, where text after the value is ignored. An error beside a choice does
  // not fail the stream.
  struct Case {
    std::string name;
    // Chunks need not match lines: the last case splits delta after del, and the client must join
    // the parts before it can read the line.
    std::vector<std::string> body;  // chunks of the event stream
    std::string want_text;
  } cases[] = {
      {"plain", {Data("Hel"), Data("lo"), "data: [DONE]\n\n", Data("never")}, "Hello"},
      {"crlf and indent",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n", "   " + Data("b")},
       "ab"},
      {"done with trailing spaces", {Data("a"), "data: [DONE]   \n", Data("b")}, "a"},
      {"two spaces before done", {Data("a"), "data:  [DONE]\n", Data("b")}, "ab"},
      {"no space after colon",
       {"data:{\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", Data("b"), "data:[DONE]\n",
        Data("never")},
       "ab"},
      {"done right after the colon", {Data("a"), "data:[DONE]\n", Data("b")}, "a"},
      {"other fields and comments", {": hi\n", "event: x\nid: 1\nretry: 5\n", Data("a")}, "a"},
      {"last line without line feed",
       {Data("a"), "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"},
       "a"},
      {"two choices",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}]}\n"},
       "a"},
      {"missing, null or empty content",
       {"data: {\"choices\":[{\"delta\":{}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n", "data: {\"choices\":[]}\n",
        Data("")},
       ""},
      {"wrong type skips the chunk",
       {"data: {\"created\":\"x\",\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", Data("b")},
       "b"},
      {"text after the value",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]} x\n", Data("b")},
       "b"},
      {"json without choices and without error",
       {"data: {\"id\":\"x\"}\n", "data: {\"error\":null,\"choices\":[]}\n", Data("b")},
       "b"},
      {"error next to a choice",
       {"data: {\"error\":{\"message\":\"x\"},\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"},
       "a"},
      {"an error that is not one whole value", {"data: {\"error\":\"x\"} y\n", Data("b")}, "b"},
      {"a whole JSON answer", {"{\"choices\":[{\"message\":{\"content\":\"a\"}}]}\n"}, ""},
      {"a piece split across chunks",
       {"data: {\"choices\":[{\"del", "ta\":{\"content\":\"你好\"}}]}\n"},
       "你好"},
  };
  for (const auto& c : cases) {
    TestServer server(Answer(Chunked(c.body)));
    Config cfg{server.Url(""), "k", 0};
    // Collects the pieces with a bar after each. With the bars removed again they must make up the
    // returned text, so no case may use a bar in its content.
    std::string seen;
    ChatRequest req = Hello();
    StreamResult r = NewClient(cfg).ChatStream(
        req, [&](std::string_view piece) { seen += std::string(piece) + "|"; });
    EXPECT_TRUE(r.error.ok()) << c.name << ": " << r.error.message();
    EXPECT_EQ(r.text, c.want_text) << c.name;
    std::string joined;
    for (char ch : seen) {
      if (ch != '|') joined.push_back(ch);
    }
    EXPECT_EQ(joined, c.want_text) << c.name;
    EXPECT_TRUE(req.Stream) << c.name;
  }
}

TEST(ChatStreamTest, MeasuredStreamsReadReasoningFinishAndUsage) {
  // The choices list is empty here, so this chunk fills in the token counts without counting as a
  // piece. The reasoning count sits one level deeper than the other two.
  const std::string usage =
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":9,"
      "\"completion_tokens_details\":{\"reasoning_tokens\":4}}}\n";
  struct Case {
    std::string name;
    std::vector<std::string> body;
    std::string want_text, want_reasoning, want_finish;
    // Counts chunks that bring some text, reasoning or content. In the first case these are think,
    // more and A, which makes 3; the finish and usage chunks add none. Two reasoning_details texts
    // in one chunk join to ab and count once, so with C that case has 2.
    int64_t want_pieces;
    std::optional<int64_t> want_completion, want_reasoning_tokens;
  } cases[] = {
      {"reasoning_content first, then content, then usage",
       {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think\"}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\" more\"}}]}\n", Data("A"),
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n", usage,
        "data: [DONE]\n"},
       "A",
       "think more",
       "stop",
       3,
       9,
       4},
      {"reasoning member",
       {"data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n", Data("B")},
       "B",
       "r",
       "",
       2,
       std::nullopt,
       std::nullopt},
      {"reasoning_details texts",
       {"data: {\"choices\":[{\"delta\":{\"reasoning_details\":[{\"type\":\"x\",\"text\":\"a\"},"
        "{\"text\":\"b\"}]}}]}\n",
        Data("C")},
       "C",
       "ab",
       "",
       2,
       std::nullopt,
       std::nullopt},
      {"null usage and null finish reason count nothing",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"},\"finish_reason\":null}],"
        "\"usage\":null}\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"\"},\"finish_reason\":\"length\"}]}\n"},
       "x",
       "",
       "length",
       1,
       std::nullopt,
       std::nullopt},
      {"a reasoning member of another shape keeps the content",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\",\"reasoning\":{\"x\":1}}}]}\n"},
       "a",
       "",
       "",
       1,
       std::nullopt,
       std::nullopt},
      {"usage in the last chunk beside a choice",
       {Data("a"),
        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}],\"usage\":{\"completion_tokens\":2}}"
        "\n"},
       "ab",
       "",
       "",
       2,
       2,
       std::nullopt},
  };
  for (const auto& c : cases) {
    TestServer server(Answer(Chunked(c.body)));
    Config cfg{server.Url(""), "k", 0};
    std::string shown_reasoning;
    StreamHandler handler;
    // Setting this callback makes the stream a measured one; with an empty handler, as in the next
    // test, the figures stay empty.
    handler.reasoning = [&](const StreamPiece& p) { shown_reasoning += p.text; };
    ChatRequest req = Hello();
    const StreamResult r = NewClient(cfg).ChatStream(req, handler);
    ASSERT_TRUE(r.error.ok()) << c.name << ": " << r.error.message();
    EXPECT_EQ(r.text, c.want_text) << c.name;
    EXPECT_EQ(r.figures.reasoning, c.want_reasoning) << c.name;
    EXPECT_EQ(shown_reasoning, c.want_reasoning) << c.name;
    EXPECT_EQ(r.figures.finish_reason, c.want_finish) << c.name;
    EXPECT_EQ(r.figures.pieces, c.want_pieces) << c.name;
    EXPECT_EQ(r.figures.completion_tokens, c.want_completion) << c.name;
    EXPECT_EQ(r.figures.reasoning_tokens, c.want_reasoning_tokens) << c.name;
    EXPECT_TRUE(r.figures.first_piece.has_value()) << c.name;
    EXPECT_TRUE(r.figures.first_content.has_value()) << c.name;
    EXPECT_LE(*r.figures.first_piece, *r.figures.first_content) << c.name;
  }
}

TEST(ChatStreamTest, PlainStreamsIgnoreReasoningAndAskForNoUsage) {
  // A plain stream keeps its old reading: a reasoning member of the wrong
  // type is not looked at, and no figures are kept.
  TestServer server(Answer(
      Chunked({"data: {\"choices\":[{\"delta\":{\"content\":\"a\",\"reasoning\":{\"x\":1}}}]}\n",
               "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r\"}}]}\n"})));
  Config cfg{server.Url(""), "k", 0};
  ChatRequest req = Hello();
  const StreamResult r = NewClient(cfg).ChatStream(req, StreamHandler{});
  ASSERT_TRUE(r.error.ok()) << r.error.message();
  EXPECT_EQ(r.text, "a");
  EXPECT_EQ(r.figures.pieces, 0);
  EXPECT_FALSE(r.figures.first_piece.has_value());
  EXPECT_EQ(Body(server.requests().back()).find("stream_options"), std::string::npos);

  ChatRequest asked = Hello();
  asked.StreamOptions.IncludeUsage = true;
  ASSERT_TRUE(NewClient(cfg).ChatStream(asked, StreamHandler{}).error.ok());
  // The exact body shows that the call itself turned stream on, as asked leaves it unset.
  EXPECT_EQ(Body(server.requests().back()),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true,)"
            R"("stream_options":{"include_usage":true}})");
}

TEST(ChatStreamTest, SendsStreamTrueWithTheEventStreamAccept) {
  TestServer server(Answer(Chunked({"data: [DONE]\n"})));
  Config cfg{server.Url(""), "k", 0};
  ChatRequest req = Hello();
  StreamResult r = NewClient(cfg).ChatStream(req, StreamHandler{});
  ASSERT_TRUE(r.error.ok());
  const std::string raw = server.requests().back();
  EXPECT_EQ(Body(raw),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true})");
  EXPECT_NE(Head(raw).find("\r\nAccept: text/event-stream\r\n"), std::string::npos) << raw;
  EXPECT_NE(Head(raw).find("\r\nContent-Type: application/json\r\n"), std::string::npos) << raw;
}

TEST(ChatStreamTest, DoneEndsTheCallWithoutWaitingForTheRest) {
  TestServer server([](Peer& p) {
    p.ReadRequest();
    p.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string done = Data("a") + "data: [DONE]\n";
    char size[16];
    // The 57 bytes of Data("a") and the 13 of the end mark make 70, sent as the chunk size 46 in
    // hexadecimal.
    std::snprintf(size, sizeof size, "%zx\r\n", done.size());
    p.Send(size + done + "\r\n");
    p.AwaitClose();  // never ends the body
  });
  Config cfg{server.Url(""), "k", 0};
  ChatRequest req = Hello();
  // The server does not send the closing chunk, so a client that read on to the end of the body
  // would run into the 5s limit and report an error.
  StreamResult r = ClientWithLimit(cfg, 5s).ChatStream(req, StreamHandler{});
  EXPECT_TRUE(r.error.ok()) << r.error.message();
  EXPECT_EQ(r.text, "a");
}

// What gateways send when the upstream fails behind a status-200 answer.
const std::string kUpstream =
    R"({"error":{"message":"upstream timed out","type":"upstream_error","code":504}})";

TEST(ChatStreamTest, FailuresKeepWhatArrivedBefore) {
  // The scripts below capture head by reference, so it must outlive every server in the loop. It
  // promises 1000 bytes, while two Data events of 57 bytes bring 114. A script that then returns
  // gives unexpected EOF; one that waits in AwaitClose gives the time limit.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  // A body that ends properly without [DONE] is no error. An error payload ends the stream and is
  // quoted without the data: mark or trailing spaces. Lines without that mark can fail the call
  // too, when together they form one JSON error, even over several lines. A payload with created
  // as a string is skipped in the first stream test, but with an error member it fails the call.
  struct Case {
    std::string name;
    TestServer::Script script;
    std::string want_text, want_error;
  } cases[] = {
      {"gateway error", Answer(Reply(429, "slow down")), "", "API错误 429: slow down"},
      {"broken mid-stream",
       [&](Peer& p) {
         p.ReadRequest();
         p.Send(head + Data("a") + Data("b"));
       },
       "ab", "unexpected EOF"},
      {"limit mid-stream",
       [&](Peer& p) {
         p.ReadRequest();
         p.Send(head + Data("a"));
         p.AwaitClose();
       },
       "a", "context deadline exceeded (client time limit or cancellation while reading body)"},
      {"stream without done", Answer(Chunked({Data("a"), Data("b")})), "ab", ""},
      // A gateway's failure inside a status-200 stream, as it sent the payload.
      {"error event first", Answer(Chunked({"data: " + kUpstream + "\n\n", Data("never")})), "",
       "API错误 200: " + kUpstream},
      {"error event after pieces",
       Answer(Chunked({Data("a"), Data("b"), "data:" + kUpstream + "  \r\n", "data: [DONE]\n"})),
       "ab", "API错误 200: " + kUpstream},
      {"event field before the error",
       Answer(Chunked({Data("a"), "event: error\n", "data: " + kUpstream + "\n\n"})), "a",
       "API错误 200: " + kUpstream},
      {"error of any value, key in capitals",
       Answer(Chunked({"data: {\"Error\":\"quota\",\"choices\":[]}\n"})), "",
       "API错误 200: {\"Error\":\"quota\",\"choices\":[]}"},
      {"a whole error answer in place of events", Answer(Chunked({kUpstream + "\n"})), "",
       "API错误 200: " + kUpstream},
      {"a whole error answer over several lines",
       Answer(Chunked({"{\n  \"error\": ", "{\"message\": \"x\"}\n}"})), "",
       "API错误 200: {\n  \"error\": {\"message\": \"x\"}\n}"},
      {"error in a chunk the record does not take",
       Answer(Chunked({Data("a"), "data: {\"created\":\"x\",\"error\":{}}\n"})), "a",
       "API错误 200: {\"created\":\"x\",\"error\":{}}"},
  };
  for (const auto& c : cases) {
    TestServer server(c.script);
    Config cfg{server.Url(""), "k", 0};
    ChatRequest req = Hello();
    std::string seen;
    StreamResult r =
        ClientWithLimit(cfg, 500ms).ChatStream(req, [&](std::string_view p) { seen += p; });
    EXPECT_EQ(r.text, c.want_text) << c.name;
    EXPECT_EQ(seen, c.want_text) << c.name;
    EXPECT_EQ(r.error.message(), c.want_error) << c.name;
    if (c.want_error.starts_with("API错误")) {
      EXPECT_TRUE(r.error.Is(ErrorKind::kHttpStatus)) << c.name;
    }
  }
}

TEST(ClientConcurrencyTest, ManyThreadsShareOneClient) {
  // One reply serves both calls: Chat reads its choices, and ListModels skips the unknown members
  // and accepts a missing data list.
  TestServer server(Answer(
      Reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":1}})")));
  Config cfg{server.Url(""), "k", 0};
  const Client client = NewClient(cfg);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        ErrorOr<ChatResponse> r = client.ChatWithContext(client.WithTimeout(10), Hello());
        if (r.ok() && (*r.value().Choices)[0].Message.Content == "ok") ++good;
        if (client.ListModels().ok()) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 16 * 20 * 2);
  // A thread makes its calls one after another, so at most 16 of the 640 run at once. Connections
  // must be reused between calls to stay within 16; one per call would give 640.
  EXPECT_LE(server.accepts(), 16);
}

}  // namespace
}  // namespace tolvex::client
