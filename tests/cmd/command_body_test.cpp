// The bodies of list, call and call-all run in this process over a scripted
// transport: the flag values reach the requests and the output, and each
// failure prints its line and gives its status instead of ending the process.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/call.h"
#include "cmd/call_all.h"
#include "cmd/list.h"
#include "cmd/played_answer.h"
#include "cmd/settings.h"
#include "platform/config/test_env.h"
#include "platform/http/transport.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

// A gateway in memory: each exchange gets the reply its script gives for the
// request, a status with a body handed over in the given pieces, or (status
// 0) a transport failure before any header. Records the requests; safe for
// the several threads of a fan-out.
class ScriptedTransport final : public http::Transport {
 public:
  // Rows fill this by position: status, pieces, failure. The default is a 200 with an empty body,
  // which serves the tests where no request should go out.
  struct Reply {
    int status = 200;
    std::vector<std::string> pieces;
    std::string failure;  // the transport's error text when status is 0
  };
  using Script = std::function<Reply(const http::Request&)>;
  explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

  http::Response Do(const http::Request& req, const http::Context& /*ctx*/,
                    const http::HeadersCallback& on_headers,
                    const http::BodyCallback& on_body) override {
    {
      const std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
    }
    // Runs outside the lock, so exchanges on different threads don't wait for each other. A script
    // that changes state of its own must therefore guard it itself.
    const Reply reply = script_(req);
    return testing::PlayAnswer(reply.status, reply.failure, reply.pieces, on_headers, on_body);
  }

  // Returns a copy made under the lock, so the caller can walk it without holding mu_.
  std::vector<http::Request> requests() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  const Script script_;
  mutable std::mutex mu_;
  std::vector<http::Request> requests_;
};

std::string HeaderValue(const http::Request& req, std::string_view name) {
  for (const http::Header& h : req.headers) {
    if (h.name == name) return h.value;
  }
  return "<none>";
}

// Splits text into pieces of n bytes, so that replies arrive cut mid-token.
std::vector<std::string> Pieces(std::string_view text, std::size_t n) {
  // n must be above 0, or the loop never advances. The last piece may be shorter, and empty text
  // gives no pieces at all. Cuts fall on bytes, so a UTF-8 character may be split between two
  // pieces.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += n) out.emplace_back(text.substr(i, n));
  return out;
}

constexpr char kBaseURL[] = "http://gateway.test";
// The rule character takes three bytes in UTF-8, so the line is built by appending strings; the
// fill constructor of std::string repeats a single char only.
const std::string kRule = [] {
  std::string r;
  for (int i = 0; i < 60; ++i) r += "─";
  return r + "\n";
}();

// Run and RunScript put a fresh scripted transport behind the client, run one body, and leave its
// output in out_ and err_ and its requests in transport_ for the test to inspect.
class CommandBodyTest : public ::testing::Test {
 protected:
  // The settings as if --api-key and --base-url had been given; plain output
  // with call-all's progress lines on standard output, not a status line.
  void SetUp() override {
    // The tests compare output byte for byte, so no colour codes may appear in it.
    term::SetColorEnabled(false);
    env_.Set("TERM", "dumb");
    key_ = "test-key";
    // The lambdas read key_ and timeout_ when they are called, not when they are bound. A test can
    // thus change either after SetUp and the next body sees the new value.
    Settings().BindFlag("api-key", [] { return config::FlagState{true, key_, ""}; });
    Settings().BindFlag("base-url", [] { return config::FlagState{true, kBaseURL, ""}; });
    // Static members outlive the fixture, so both values are set again here; otherwise the "0" or
    // the empty key of an earlier test would carry over.
    timeout_ = "60";
    Settings().BindFlag("http-timeout", [] { return config::FlagState{true, timeout_, "60"}; });
  }
  void TearDown() override { term::ResetColorDecision(); }

  // Runs body with output captured; the transport factory counts its calls.
  template <typename Body>
  int Run(ScriptedTransport::Reply reply, Body body) {
    // Gives the same reply to every request. A body that needs different answers for the list and
    // the chats goes through RunScript.
    return RunScript([reply](const http::Request&) { return reply; }, body);
  }
  template <typename Body>
  int RunScript(ScriptedTransport::Script script, Body body) {
    // A new transport for each run, so requests() holds that run's requests alone. clients_ is not
    // reset here: a test that runs several bodies sets it back itself or checks the sum.
    transport_ = std::make_shared<ScriptedTransport>(std::move(script));
    // The expectations inside run whenever a client is made, so each test that gets that far also
    // checks that the bound flags reached the client's configuration.
    const client::ScopedTransportFactory fake([this](client::Config& cfg) {
      ++clients_;
      EXPECT_EQ(cfg.BaseURL, kBaseURL);
      EXPECT_EQ(cfg.APIKey, key_);
      EXPECT_EQ(std::to_string(cfg.Timeout), timeout_);
      return std::shared_ptr<http::Transport>(transport_);
    });
    term::ScopedOutputCapture capture;
    const int status = body();
    out_ = capture.out();
    err_ = capture.err();
    return status;
  }

  config::testing::ScopedEnv env_;
  // Static so that the captureless lambdas in SetUp can read it without holding a pointer to a
  // fixture that is later destroyed.
  static inline std::string key_;
  static inline std::string timeout_;  // --http-timeout as given
  // Shared with the client, and kept here so the requests can still be read after the body has
  // returned.
  std::shared_ptr<ScriptedTransport> transport_;
  int clients_ = 0;
  std::string out_, err_;
};

// Two ids that the OpenAI filter keeps, with one between them that it must drop; the output has to
// keep this order.
constexpr char kModels[] =
    R"({"object":"list","data":[{"id":"gpt-4o","object":"model"},)"
    R"({"id":"qwen-max","object":"model"},{"id":"gpt-4o-mini","object":"model"}]})";

// An empty filter passes everything. A filter that matches nothing, known name or not, prints
// nothing and still gives status 0. The 7-byte pieces cut through ids and keys, so the reader has
// to join them.
TEST_F(CommandBodyTest, ListPrintsTheModelsThatPassItsFilters) {
  struct Case {
    std::string provider, channel;
    std::string out;
  } cases[] = {
      {"", "", "gpt-4o\nqwen-max\ngpt-4o-mini\n"},
      {"OpenAI", "", "gpt-4o\ngpt-4o-mini\n"},
      {"", "SCNet", ""},
      {"nobody", "", ""},
  };
  for (const auto& c : cases) {
    ListFlags flags;
    flags.listProvider = c.provider;
    flags.listChannel = c.channel;
    flags.listFormat = "names";
    const int status = Run({200, Pieces(kModels, 7), ""}, [&] { return runList(flags); });
    EXPECT_EQ(status, 0) << c.provider << c.channel;
    EXPECT_EQ(out_, c.out) << c.provider << c.channel;
    EXPECT_EQ(err_, "") << c.provider << c.channel;
    const std::vector<http::Request> sent = transport_->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, std::string(kBaseURL) + "/v1/models");
    EXPECT_EQ(HeaderValue(sent[0], "Authorization"), "Bearer test-key");
  }
}

// The failure line goes to standard output, and standard error stays empty. The first row shows
// the body's pieces joined in the message; the last is a 200 whose JSON stops in the middle of a
// value.
TEST_F(CommandBodyTest, ListFailuresPrintOneLineAndGiveStatusOne) {
  struct Case {
    ScriptedTransport::Reply reply;
    std::string out;
  } cases[] = {
      {{500, {"gateway ", "down"}, ""}, "获取模型列表失败: API错误 500: gateway down\n"},
      {{0, {}, "connection refused"}, "获取模型列表失败: connection refused\n"},
      {{200, {R"({"object":"list","data":[{"id":)"}, ""}, "获取模型列表失败: unexpected EOF\n"},
  };
  for (const auto& c : cases) {
    const ListFlags flags;
    const int status = Run(c.reply, [&] { return runList(flags); });
    EXPECT_EQ(status, 1) << c.out;
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, "");
  }
}

// Each body's one client gets the limit of "http-timeout"; a value below 1
// stops the body before any client is made.
TEST_F(CommandBodyTest, HttpTimeoutReachesEachClientOrStopsTheBody) {
  CallFlags call;
  call.callMessage = "hi";
  CallAllFlags call_all;
  call_all.callAllMessage = "hi";
  const std::function<int()> bodies[] = {
      [] { return runList(ListFlags{}); },
      [&] { return runCall(call, "m"); },
      [&] { return runCallAll(call_all); },
  };
  for (const auto& body : bodies) {
    timeout_ = "7";
    clients_ = 0;
    // The status is ignored on purpose: a model list is no proper answer to a chat, and only the
    // number of clients matters here.
    Run({200, {kModels}, ""}, body);
    EXPECT_EQ(clients_, 1) << out_;
    timeout_ = "0";
    clients_ = 0;
    EXPECT_EQ(Run({200, {kModels}, ""}, body), 1);
    // The message quotes the flag's text as given, which is why the timeout is bound as a string.
    EXPECT_EQ(out_, "错误: --http-timeout 必须是大于 0 的整数(秒)，当前值: \"0\"\n");
    EXPECT_EQ(clients_, 0);
  }
}

// The default reply is never played. clients_ is checked once at the end, so its 0 covers both
// runs.
TEST_F(CommandBodyTest, MissingKeyStopsEachBodyBeforeAnyClient) {
  key_ = "";
  const std::string message = "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";
  EXPECT_EQ(Run({}, [] { return runList(ListFlags{}); }), 1);
  EXPECT_EQ(out_, message);
  CallFlags call;
  call.callMessage = "hi";
  EXPECT_EQ(Run({}, [&] { return runCall(call, "m"); }), 1);
  EXPECT_EQ(out_, message);
  EXPECT_EQ(clients_, 0);
}

// The piece goes into the JSON unescaped, so it must hold no quote or backslash. The blank line at
// the end closes the event.
std::string Event(std::string_view piece) {
  return R"(data: {"choices":[{"delta":{"content":")" + std::string(piece) + "\"}}]}\n\n";
}

TEST_F(CommandBodyTest, CallStreamsTheAnswerWithItsFlags) {
  // Cut into 5-byte pieces, this stream breaks inside "data: " and inside the JSON, so events must
  // be put together across reads.
  const std::string sse = Event("Hel") + Event("lo, ") + Event("世界") + "data: [DONE]\n\n";
  CallFlags flags;
  flags.callMessage = "hi";
  flags.callSystem = "be brief";
  flags.callMaxTokens = 99;
  flags.callTemperature = 1.5;
  const int status = Run({200, Pieces(sse, 5), ""}, [&] { return runCall(flags, "m-1"); });
  EXPECT_EQ(status, 0);
  // The count is in characters, not bytes: "Hello, " has 7 and "世界" adds 2, giving 9, while the
  // UTF-8 text is 13 bytes long.
  EXPECT_EQ(out_, "模型: m-1\n温度: 1.5 | 最大Token: 99\n" + kRule + "Hello, 世界\n" + kRule +
                      "✓ 完成 (共 9 字符)\n");
  const std::vector<http::Request> sent = transport_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, std::string(kBaseURL) + "/v1/chat/completions");
  ASSERT_TRUE(sent[0].body.has_value());
  // Compared as exact text, so the order of the fields and the system message's place before the
  // user's are part of what is checked.
  EXPECT_EQ(*sent[0].body,
            R"({"model":"m-1","messages":[{"role":"system","content":"be brief"},)"
            R"({"role":"user","content":"hi"}],"max_tokens":99,"temperature":1.5,"stream":true})");
}

// When streaming, the heading and the first rule are out before the reply is known, so a failure
// still closes the frame around an empty line and then prints its message. With callJSON set, the
// message stands alone. Flags left unset show the defaults, 0.7 and 2048.
TEST_F(CommandBodyTest, CallFailuresPrintTheirLineAndGiveStatusOne) {
  struct Case {
    bool json;
    ScriptedTransport::Reply reply;
    std::string out;
  } cases[] = {
      {false,
       {401, {"bad key"}, ""},
       "模型: m\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n" + kRule +
           "调用失败: API错误 401: bad key\n"},
      {false,
       {0, {}, "connection refused"},
       "模型: m\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n" + kRule +
           "调用失败: connection refused\n"},
      {true, {503, Pieces("busy", 1), ""}, "调用失败: API错误 503: busy\n"},
  };
  for (const auto& c : cases) {
    CallFlags flags;
    flags.callMessage = "hi";
    flags.callJSON = c.json;
    const int status = Run(c.reply, [&] { return runCall(flags, "m"); });
    EXPECT_EQ(status, 1) << c.out;
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(clients_, 1) << c.out;
    // Run adds to the count, so it goes back to 0 for the next row's check.
    clients_ = 0;
  }
}

// The content is inserted unescaped, so it must already be valid inside a JSON string.
std::string ChatAnswer(std::string_view content) {
  return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":)"
         R"({"role":"assistant","content":")" +
         std::string(content) +
         R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":3,"completion_tokens":2}})";
}

// The list of kModels; gpt-4o answers, gpt-4o-mini fails with 500.
ScriptedTransport::Reply Gateway(const http::Request& req) {
  if (req.url.ends_with("/v1/models")) return {200, Pieces(kModels, 9), ""};
  const std::string body = req.body.value_or("");
  // The closing quote in the pattern matters: without it, a request for "gpt-4o-mini" would match
  // as well and succeed.
  if (body.find(R"("model":"gpt-4o")") != std::string::npos) {
    return {200, Pieces(ChatAnswer("hello"), 11), ""};
  }
  return {500, {"overloaded"}, ""};
}

// One of the two calls fails and the status is still 0: a failed call is reported in the progress
// lines and the document, not in the exit status.
TEST_F(CommandBodyTest, CallAllCallsEachTargetAndReportsEveryOutcome) {
  CallAllFlags flags;
  flags.callAllProvider = "openai";
  flags.callAllWorkers = 1;  // one slot: the progress lines come in target order
  flags.callAllMessage = "hi";
  flags.callAllJSON = true;
  const int status = RunScript(Gateway, [&] { return runCallAll(flags); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(clients_, 1);
  EXPECT_EQ(err_, "");

  const std::string header = std::string(term::kBannerLine) + "\n" +
                             "                   并发调用 2 个模型\n" +
                             std::string(term::kBannerLine) + "\n" + "并发数: 1 | 超时: 60s\n\n";
  ASSERT_EQ(out_.substr(0, header.size()), header);
  const std::string rest = out_.substr(header.size());
  // Two progress lines, then the JSON document.
  const std::size_t second = rest.find('\n') + 1;
  // The progress lines are checked by their start only, so whatever follows the padded name is
  // left open; their newlines serve to find where the JSON begins.
  const std::size_t json_at = rest.find('\n', second) + 1;
  // The name is padded to 40 columns: 6 + 34 for "gpt-4o", and 11 + 29 for "gpt-4o-mini" below.
  const std::string answered = "✓ gpt-4o" + std::string(34, ' ');
  const std::string failed = "✗ gpt-4o-mini" + std::string(29, ' ');
  EXPECT_EQ(rest.substr(0, answered.size()), answered);
  EXPECT_EQ(rest.substr(second, failed.size()), failed);
  // parse throws on text after the document, so this also shows that nothing is printed behind it.
  const nlohmann::json doc = nlohmann::json::parse(rest.substr(json_at));
  // Must stop the test on a mismatch, since doc[1] below is not checked against the array's size.
  ASSERT_EQ(doc.size(), 2u) << rest;
  EXPECT_EQ(doc[0]["model"], "gpt-4o");
  EXPECT_EQ(doc[0]["success"], true);
  EXPECT_EQ(doc[0]["content"], "hello");
  EXPECT_EQ(doc[1]["model"], "gpt-4o-mini");
  EXPECT_EQ(doc[1]["success"], false);
  EXPECT_EQ(doc[1]["error"], "API错误 500: overloaded");

  const std::vector<http::Request> sent = transport_->requests();
  ASSERT_EQ(sent.size(), 3u);  // the list, then one chat per target
  for (const http::Request& r : sent) EXPECT_EQ(HeaderValue(r, "Authorization"), "Bearer test-key");
}

// Only the failures before the fan-out end the run with 1; no match is none.
TEST_F(CommandBodyTest, CallAllStopsBeforeTheFanOut) {
  // The clients column shows how far each run got: a bad worker count is refused before a client
  // exists, while the other two rows need one to fetch the list.
  struct Case {
    std::string provider;
    std::int64_t workers;
    ScriptedTransport::Reply list;
    int status;
    int clients;
    std::string out;
  } cases[] = {
      {"", 0, {200, {kModels}, ""}, 1, 0, "错误: --workers 必须大于 0\n"},
      {"", 5, {502, {"bad gateway"}, ""}, 1, 1, "获取模型列表失败: API错误 502: bad gateway\n"},
      {"nobody", 5, {200, {kModels}, ""}, 0, 1, "未找到匹配的模型\n"},
  };
  for (const auto& c : cases) {
    CallAllFlags flags;
    flags.callAllProvider = c.provider;
    flags.callAllWorkers = c.workers;
    flags.callAllMessage = "hi";
    clients_ = 0;
    const int status = Run(c.list, [&] { return runCallAll(flags); });
    EXPECT_EQ(status, c.status) << c.out;
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(clients_, c.clients) << c.out;
    // At most one rather than exactly one, because the first row sends nothing.
    EXPECT_LE(transport_->requests().size(), 1u) << c.out;  // no chat was sent
  }
}

}  // namespace
}  // namespace tolvex::cmd
