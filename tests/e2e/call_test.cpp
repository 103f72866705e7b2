// call as the user meets it: the real binary against the fake gateway, with
// exact output bytes and exactly what the gateway received.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/broken_input.h"
#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;  // members in the order written

const std::string kRule = "────────────────────────────────────────────────────────────";
// This text and kMissingKey are compared with standard output, not standard error, and both come
// with exit status 1. The final line feed is part of the expected bytes.
const std::string kNoMessage = "错误: 未提供消息内容，请使用 --message 或从stdin输入\n";
const std::string kMissingKey =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";
// What gateways send when their upstream fails behind a status-200 answer.
const std::string kUpstream =
    R"({"error":{"message":"upstream timed out","type":"upstream_error","code":504}})";

// The plain-mode header: model, temperature and max tokens as printed, then the rule.
std::string Header(const std::string& model, const std::string& temperature = "0.7",
                   const std::string& max_tokens = "2048") {
  // The values come in as text, so a test states the exact formatting it expects, such as "0.0"
  // for a temperature of zero, instead of repeating the program's number formatting here.
  return "模型: " + model + "\n温度: " + temperature + " | 最大Token: " + max_tokens + "\n" +
         kRule + "\n";
}

// A whole plain-mode run: header, answer, rule, then the completion line
// (the count is given by the test, not computed from the answer).
std::string Plain(const std::string& model, const std::string& answer, int count) {
  // The line feed after the answer is added even when the answer is empty, so an empty answer
  // shows as a blank line between the two rules.
  return Header(model) + answer + "\n" + kRule + "\n✓ 完成 (共 " + std::to_string(count) +
         " 字符)\n";
}

// One event of a raw stream carrying one content piece.
std::string Event(const std::string& piece) {
  // Event("x") gives data: {"choices":[{"delta":{"content":"x"}}]} followed by a blank line, which
  // ends the event. The prefix "data: " is six bytes long; a test below cuts it off with substr(6)
  // to build the form without the space.
  return "data: " + json({{"choices", {{{"delta", {{"content", piece}}}}}}}).dump() + "\n\n";
}

class CallTest : public ::testing::Test {
 protected:
  // The scenario is written into home_ and the gateway gets its path, so everything a test wants
  // from the gateway must be in the JSON before this call. Run() and the query helpers dereference
  // gateway_, so this or StartDefault() has to come first.
  void Start(const json& scenario) {
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  }
  void StartDefault() { gateway_ = std::make_unique<e2e::FakeGateway>(); }

  // tolvex-cli call -u URL ARGS..., with the gateway's key in the environment.
  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts = {}) {
    // The final order is call -u URL, then whatever the caller put in opts.args, then args. The
    // key is appended to opts.env, so variables set by the caller stay in place, while a timeout
    // set by the caller is overwritten.
    opts.args.insert(opts.args.begin(), {"call", "-u", gateway_->url()});
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.timeout_seconds = 10;
    return e2e::Run(opts, home_.path());
  }

  // Fetched anew at each call. The request count goes back to zero on a POST to /_reset, which is
  // why loops that check a count or the recorded requests reset before each run.
  json Stats() const { return json::parse(gateway_->Get("/_stats")); }
  json Requests() const { return json::parse(gateway_->Get("/_requests")); }
  // The body of the only request the gateway received (null unless exactly one).
  json OnlyBody() const {
    const json reqs = Requests();
    // On null, the callers' ["messages"] lookup yields null as well, so a missing or repeated
    // request shows up as a failed comparison and not as an out-of-range access.
    if (reqs.size() != 1) return json();
    // The gateway records the body as a string inside its own JSON answer, so it needs a second
    // parse. Member order is lost here; tests that care about order compare the raw string from
    // Requests().
    return json::parse(reqs[0]["body"].get<std::string>());
  }

  // Declared before gateway_ so that it is destroyed after it: the directory holding the scenario
  // file outlives the gateway that was started with it.
  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
};

// Headers and body exactly as sent, for the default plain run and for --json.
TEST_F(CallTest, DefaultRequestsReachTheGatewayByteForByte) {
  StartDefault();
  const std::string host = "127.0.0.1:" + std::to_string(gateway_->port());
  struct Case {
    std::vector<std::string> flags;
    std::string body;
    // True when the request must carry the Accept: text/event-stream header, which goes with
    // "stream":true in the body. The --json request has neither.
    bool event_stream;
  } cases[] = {
      {{},
       R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})",
       true},
      {{"--json"},
       R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}],"max_tokens":2048,"temperature":0.7})",
       false},
  };
  for (const Case& c : cases) {
    // One gateway serves both cases; without the reset the second case would find two recorded
    // requests and fail the size check.
    gateway_->Post("/_reset");
    std::vector<std::string> args = {"gpt-4o", "-m", "hi"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const e2e::RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.body << r.out << r.err;
    const json reqs = Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.body;
    EXPECT_EQ(reqs[0]["method"], "POST");
    EXPECT_EQ(reqs[0]["path"], "/v1/chat/completions");
    EXPECT_EQ(reqs[0]["body"], c.body);
    // The user-agent text is the transport's own; only its presence is checked.
    json received = reqs[0]["headers"];
    for (json& h : received) {
      // Headers are recorded as [name, value] pairs in arrival order. Overwriting the value keeps
      // the pair in its place, so the comparison below still checks where User-Agent stands among
      // the others.
      if (h[0] == "User-Agent") h[1] = "*";
    }
    json headers = json::array({json::array({"Host", host}), json::array({"User-Agent", "*"}),
                                json::array({"Authorization", "Bearer test-key"}),
                                json::array({"Content-Type", "application/json"})});
    if (c.event_stream) headers.push_back(json::array({"Accept", "text/event-stream"}));
    // The length is that of the expected body in bytes. Since the whole list is compared, an
    // additional, missing or reordered header fails the test too.
    headers.push_back(json::array({"Content-Length", std::to_string(c.body.size())}));
    EXPECT_EQ(received, headers) << c.body;
  }
}

TEST_F(CallTest, PlainRunShowsHeaderAnswerAndCount) {
  StartDefault();
  const e2e::RunResult r = Run({"gpt-4o", "-m", "hi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // "Hello from gpt-4o." is 5 + 1 + 4 + 1 + 6 + 1 = 18 characters, with the final full stop
  // counted.
  EXPECT_EQ(r.out, Plain("gpt-4o", "Hello from gpt-4o.", 18));
}

// The framework rejects the word count before the body runs: no key check, no
// read of standard input (left open here, so a read would hang), no request.
TEST_F(CallTest, WrongArgumentCountFailsBeforeTheBody) {
  StartDefault();
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{}, "accepts 1 arg(s), received 0"},
      {{"gpt-4o", "deepseek-chat"}, "accepts 1 arg(s), received 2"},
  };
  for (const Case& c : cases) {
    e2e::RunOptions opts;
    opts.stdin_kind = e2e::Stdin::kPipeOpen;
    const e2e::RunResult r = Run(c.words, opts);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". The flag list that follows the usage line is left unchecked, and the end of
    // the text is checked separately.
    EXPECT_EQ(r.err.rfind("Error: " + c.error + "\nUsage:\n  tolvex-cli call [model] [flags]\n", 0),
              0u)
        << r.err;
    // The error is printed twice: first with the "Error: " prefix above the usage text, then bare
    // after a blank line. The size assertion must precede the substr, because the unsigned
    // subtraction would wrap on a shorter output.
    const std::string tail = "\n\n" + c.error + "\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  }
  // The gateway is not reset between the cases, so this one check covers both runs.
  EXPECT_EQ(Stats()["requests"], 0);
}

// A missing key is reported before standard input is touched (it is left open
// here), and nothing is sent.
TEST_F(CallTest, MissingKeyEndsTheRunBeforeReadingStandardInput) {
  StartDefault();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // In the second case the key is in the environment, yet the run must still fail: an explicitly
    // empty flag overrides the variable instead of falling back to it.
    bool key_in_environment;
  } cases[] = {
      {"no key anywhere", {"gpt-4o"}, false},
      {"empty --api-key over the environment", {"gpt-4o", "--api-key="}, true},
  };
  for (const Case& c : cases) {
    e2e::RunOptions opts;
    opts.stdin_kind = e2e::Stdin::kPipeOpen;
    // The command line is built by hand because Run() puts the key into the environment
    // unconditionally, which would defeat the first case.
    opts.args = {"call", "-u", gateway_->url()};
    opts.args.insert(opts.args.end(), c.args.begin(), c.args.end());
    if (c.key_in_environment) opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.timeout_seconds = 10;
    const e2e::RunResult r = e2e::Run(opts, home_.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, kMissingKey) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
  EXPECT_EQ(Stats()["requests"], 0);
}

// Where the message comes from and what exactly is sent as the user's content.
TEST_F(CallTest, MessageFromTheFlagOrFromStandardInput) {
  StartDefault();
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    e2e::Stdin stdin_kind;
    // White space is trimmed at the ends of the whole input, not per line: "line one\nline two\n"
    // loses its last line feed but keeps the inner one. A message given with -m is sent untouched,
    // so "  hi there  " keeps its spaces.
    std::string stdin_data;
    std::string sent;  // empty: the no-message error, nothing sent
  } cases[] = {
      {"flag kept with its spaces",
       {"-m", "  hi there  "},
       e2e::Stdin::kDevNull,
       "",
       "  hi there  "},
      {"flag wins over input", {"-m", "flag"}, e2e::Stdin::kData, "input\n", "flag"},
      {"input trimmed", {}, e2e::Stdin::kData, "  hi there  \n", "hi there"},
      {"two lines", {}, e2e::Stdin::kData, "line one\nline two\n", "line one\nline two"},
      {"two lines, no final line feed", {}, e2e::Stdin::kData, "one\ntwo", "one\ntwo"},
      {"Unicode white space trimmed", {}, e2e::Stdin::kData, "\u3000你好\u00a0\n\n", "你好"},
      {"one line, no line feed", {}, e2e::Stdin::kData, "hello", "hello"},
      {"blank, no line feed", {}, e2e::Stdin::kData, "  ", ""},
      {"blank lines then an open blank line", {}, e2e::Stdin::kData, "\n \n\t", ""},
      {"blank lines", {}, e2e::Stdin::kData, "\n  \n\t\r\n", ""},
      {"empty input", {}, e2e::Stdin::kData, "", ""},
      {"null device", {}, e2e::Stdin::kDevNull, "", ""},
      {"terminal, not read", {}, e2e::Stdin::kPty, "", ""},
  };
  for (const Case& c : cases) {
    gateway_->Post("/_reset");
    std::vector<std::string> args = {"gpt-4o"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    e2e::RunOptions opts;
    opts.stdin_kind = c.stdin_kind;
    opts.stdin_data = c.stdin_data;
    const e2e::RunResult r = Run(args, opts);
    // An empty expected text selects the failure branch: exit status 1, the no-message error as
    // the whole output, and no request. Input that is blank after trimming ends here just like no
    // input at all.
    if (c.sent.empty()) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, kNoMessage) << c.name;
      EXPECT_EQ(Stats()["requests"], 0) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
    // The comparison is with the full messages array, so an additional system message would fail
    // the case as well as a wrong text.
    const json sent = json::array({{{"role", "user"}, {"content", c.sent}}});
    EXPECT_EQ(OnlyBody()["messages"], sent) << c.name;
  }

  // Standard input that is not a pipe: a regular file whose last line lacks
  // its line feed sends every line; a connection reset in the middle of a
  // line sends only the complete lines before it.
  e2e::TempDir dir;
  const std::string file = dir.Write("prompt.txt", "first\nsecond\nthird");
  // O_CLOEXEC closes this descriptor itself across an exec. The file is read once from the start;
  // the offset belongs to the open file and is shared with inherited copies, so a further case
  // using the same descriptor would have to rewind it first.
  const int file_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // "thr" has no line feed when the error strikes, so it is dropped and "one\ntwo" is sent. At a
  // normal end of input an unfinished last line is kept, as the "third" of the regular file shows.
  e2e::BrokenInput broken("one\ntwo\nthr");
  const struct {
    std::string name;
    int fd;
    std::string sent;
  } fd_cases[] = {{"regular file", file_fd, "first\nsecond\nthird"},
                  {"read error mid-line", broken.fd(), "one\ntwo"}};
  for (const auto& c : fd_cases) {
    gateway_->Post("/_reset");
    e2e::RunOptions opts;
    opts.stdin_kind = e2e::Stdin::kFd;
    opts.stdin_fd = c.fd;
    const e2e::RunResult r = Run({"gpt-4o"}, opts);
    EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
    const json sent = json::array({{{"role", "user"}, {"content", c.sent}}});
    EXPECT_EQ(OnlyBody()["messages"], sent) << c.name;
  }
  close(file_fd);
}

// What each flag combination puts into the request and into the header.
TEST_F(CallTest, FlagsShapeTheRequestAndTheHeader) {
  StartDefault();
  const ordered_json user = {{"role", "user"}, {"content", "hi"}};
  struct Case {
    // A zero for -t and -T drops both max_tokens and temperature from the body, while the header
    // still prints 0.0 and 0; a negative limit such as -5 is sent as it is. Plain mode streams
    // even with --stream=false, and --json leaves "stream" out even with --stream. An empty system
    // prompt adds no message.
    std::vector<std::string> flags;
    // An ordered_json, because dump() must give the members in the order the program sends them;
    // the plain json type would sort them by name.
    ordered_json body;   // the whole request body
    std::string header;  // the two cyan lines' values, "" for --json
  } cases[] = {
      {{"-s", "be brief"},
       {{"model", "gpt-4o"},
        {"messages", {{{"role", "system"}, {"content", "be brief"}}, user}},
        {"max_tokens", 2048},
        {"temperature", 0.7},
        {"stream", true}},
       "0.7|2048"},
      {{"--system="},
       {{"model", "gpt-4o"},
        {"messages", {user}},
        {"max_tokens", 2048},
        {"temperature", 0.7},
        {"stream", true}},
       "0.7|2048"},
      {{"-t", "0", "-T", "0"},
       {{"model", "gpt-4o"}, {"messages", {user}}, {"stream", true}},
       "0.0|0"},
      {{"--max-tokens", "-5", "--temperature", "1.5"},
       {{"model", "gpt-4o"},
        {"messages", {user}},
        {"max_tokens", -5},
        {"temperature", 1.5},
        {"stream", true}},
       "1.5|-5"},
      {{"--stream=false"},
       {{"model", "gpt-4o"},
        {"messages", {user}},
        {"max_tokens", 2048},
        {"temperature", 0.7},
        {"stream", true}},
       "0.7|2048"},
      {{"--json", "--stream"},
       {{"model", "gpt-4o"}, {"messages", {user}}, {"max_tokens", 2048}, {"temperature", 0.7}},
       ""},
      {{"--json", "-t", "0", "-T", "0"}, {{"model", "gpt-4o"}, {"messages", {user}}}, ""},
  };
  for (const Case& c : cases) {
    const std::string name = json(c.flags).dump();
    gateway_->Post("/_reset");
    std::vector<std::string> args = {"gpt-4o", "-m", "hi"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const e2e::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << name << r.out << r.err;
    const json reqs = Requests();
    ASSERT_EQ(reqs.size(), 1u) << name;
    // Member order matters: compare the bytes.
    EXPECT_EQ(reqs[0]["body"], c.body.dump()) << name;
    if (c.header.empty()) {
      EXPECT_EQ(r.out.front(), '{') << name << r.out;
      continue;
    }
    // The header field packs two values around a bar: for "1.5|-5" the bar is at index 3, giving
    // temperature "1.5" and max tokens "-5". Only the start of the output is compared, as the
    // answer is not the point here.
    const std::size_t bar = c.header.find('|');
    EXPECT_EQ(r.out.rfind(Header("gpt-4o", c.header.substr(0, bar), c.header.substr(bar + 1)), 0),
              0u)
        << name << r.out;
  }
}

// The answer as streamed: pieces joined unchanged, code points counted.
TEST_F(CallTest, StreamedAnswersAndTheirCount) {
  struct Case {
    std::string model;
    // At most one space after "data:" belongs to the syntax. "data:  [DONE]" with two spaces is
    // therefore not the end marker, and the "c" after it still arrives; "data:[DONE]" is the
    // marker, and "never" after it is not shown. A stream that ends cleanly without a marker still
    // counts as success.
    json behaviour;
    std::string answer;
    // Code points, not bytes, and escape sequences count too: "a\n" is 2, "%d " is 3, the colour
    // sequence is 5 and "é" is 1, which makes 11, although "é" takes two bytes.
    int count;
  } cases[] = {
      {"chinese", {{"chunks", {"你", "好"}}}, "你好", 2},
      {"empty", {{"chunks", json::array()}}, "", 0},
      {"done only", {{"raw_stream", "data: [DONE]\n\n"}}, "", 0},
      {"pieces kept raw", {{"chunks", {"a\n", "%d ", "\x1b[31m", "é"}}}, "a\n%d \x1b[31mé", 11},
      {"no end marker", {{"raw_stream", Event("x") + Event("yz")}}, "xyz", 3},
      {"data with and without the space",
       {{"raw_stream", "data:" + Event("a").substr(6) + Event("b") + "data:  [DONE]\n\n" +
                           Event("c") + "data: [DONE]\n\n"}},
       "abc",
       3},
      {"end marker without the space",
       {{"raw_stream", Event("x") + "data:[DONE]\n\n" + Event("never")}},
       "x",
       1},
      {"json without choices and without error",
       {{"raw_stream",
         "data: {\"id\":\"x\"}\n\ndata: {\"error\":null}\n\n" + Event("ok") + "data: [DONE]\n\n"}},
       "ok",
       2},
  };
  json per_model = json::object();
  // The model name doubles as the case key: the gateway picks its behaviour by the model in the
  // request, so one gateway serves the whole table and the names must be unique.
  for (const Case& c : cases) per_model[c.model] = c.behaviour;
  Start({{"per_model", per_model}});
  for (const Case& c : cases) {
    const e2e::RunResult r = Run({c.model, "-m", "hi"});
    EXPECT_EQ(r.status, 0) << c.model << r.err;
    EXPECT_EQ(r.out, Plain(c.model, c.answer, c.count)) << c.model;
  }
}

// Whatever the outcome, the answer so far is closed by a line feed and the rule.
TEST_F(CallTest, FailedStreamsEndInRedAfterTheSecondRule) {
  const std::string ab = Event("A") + Event("B");
  // The model "absent" has no entry in the scenario below, so the 404 and this body are the
  // gateway's own answer. The program prints the body unchanged after the status.
  const std::string not_found =
      R"(API错误 404: {"error":{"message":"model 'absent' does not exist","type":"invalid_request_error"}})";
  struct Case {
    std::string model;
    std::string answer;
    // An error object inside a status-200 stream is reported with code 200, the HTTP status, and
    // not with the 504 that the object itself carries. Text after the failure, such as the "never"
    // event, must not appear.
    std::string error;
  } cases[] = {
      {"cut", "AB", "unexpected EOF"},
      {"busy", "", "API错误 503: try later"},
      {"absent", "", not_found},
      {"error-first", "", "API错误 200: " + kUpstream},
      {"error-after-pieces", "AB", "API错误 200: " + kUpstream},
      {"error-event", "A", "API错误 200: " + kUpstream},
      {"error-no-space", "A", "API错误 200: " + kUpstream},
      {"error-whole-body", "", "API错误 200: " + kUpstream},
  };
  // The "cut" connection closes five bytes into the third event. One event here is 47 bytes, so ab
  // is 94 and the cut falls at 99, right after "data:" of the "C" event. "A" and "B" are complete
  // and shown, and the fragment becomes "unexpected EOF".
  Start({{"per_model",
          {{"cut",
            {{"raw_stream", {Event("A"), Event("B"), Event("C"), "data: [DONE]\n\n"}},
             {"close_after_bytes", ab.size() + 5}}},
           {"busy", {{"status", 503}, {"body", "try later"}}},
           // A gateway's upstream failure inside a status-200 answer.
           {"error-first",
            {{"raw_stream", "data: " + kUpstream + "\n\n" + Event("never") + "data: [DONE]\n\n"}}},
           {"error-after-pieces", {{"raw_stream", ab + "data: " + kUpstream + "\n\n"}}},
           {"error-event",
            {{"raw_stream",
              Event("A") + "event: error\ndata: " + kUpstream + "\n\ndata: [DONE]\n\n"}}},
           {"error-no-space", {{"raw_stream", Event("A") + "data:" + kUpstream + "\n\n"}}},
           {"error-whole-body",
            {{"raw_stream", kUpstream + "\n"}, {"content_type", "application/json"}}}}}});
  for (const Case& c : cases) {
    const e2e::RunResult r = Run({c.model, "-m", "hi"});
    EXPECT_EQ(r.status, 1) << c.model;
    EXPECT_EQ(r.out, Header(c.model) + c.answer + "\n" + kRule + "\n调用失败: " + c.error + "\n")
        << c.model;
  }
}

// --json writes the decoded record again, compactly, with one line feed.
TEST_F(CallTest, JsonModeWritesTheDecodedResponse) {
  struct Case {
    std::string model;
    json behaviour;
    std::string out;
  } cases[] = {
      {"gpt-4o", json::object(),
       R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4o","choices":[{"index":0,"message":{"role":"assistant","content":"Hello from gpt-4o."},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":3,"total_tokens":4}})"},
      {"no-choices",
       {{"raw_body",
         R"({"id":"x","object":"o","created":5,"model":"m","system_fingerprint":"f"})"}},
       R"({"id":"x","object":"o","created":5,"model":"m","choices":null,"usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
      {"null-choices",
       {{"raw_body", "{\"choices\":null,\"usage\":{\"total_tokens\":9}}\n\n"}},
       R"({"id":"","object":"","created":0,"model":"","choices":null,"usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":9}})"},
      {"empty-choices",
       {{"raw_body", R"({"choices":[],"id":"<&>"})"}},
       R"({"id":"\u003c\u0026\u003e","object":"","created":0,"model":"","choices":[],"usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
  };
  json per_model = json::object();
  for (const Case& c : cases) per_model[c.model] = c.behaviour;
  per_model["gpt-4o"] = json::object();
  Start({{"per_model", per_model}});
  for (const Case& c : cases) {
    gateway_->Post("/_reset");
    const e2e::RunResult r = Run({c.model, "-m", "hi", "--json"});
    EXPECT_EQ(r.status, 0) << c.model << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.model;
  }
}

// With --json a failure prints neither header nor rules, just the error line on standard output
// with exit status 1. An empty body is "EOF" but JSON that stops halfway is "unexpected EOF", and
// a status-200 body holding an error object fails like an HTTP error.
TEST_F(CallTest, JsonModeFailureIsTheOnlyOutput) {
  struct Case {
    std::string model;
    std::string error;
  } cases[] = {
      {"busy", "API错误 500: boom"},
      {"truncated", "unexpected EOF"},
      {"empty", "EOF"},
      {"html", "invalid character '<' looking for beginning of value"},
      {"upstream", "API错误 200: " + kUpstream},
  };
  Start({{"per_model",
          {{"busy", {{"status", 500}, {"body", "boom"}}},
           {"truncated", {{"raw_body", R"({"id":"x","choices":[)"}}},
           {"empty", {{"raw_body", ""}}},
           {"html", {{"raw_body", "<html></html>"}}},
           {"upstream", {{"raw_body", kUpstream}}}}}});
  for (const Case& c : cases) {
    const e2e::RunResult r = Run({c.model, "-m", "hi", "--json"});
    EXPECT_EQ(r.status, 1) << c.model;
    EXPECT_EQ(r.out, "调用失败: " + c.error + "\n") << c.model;
  }
}

// Colour only on a terminal, and never on the rules or the answer.
TEST_F(CallTest, ColourOnlyOnATerminal) {
  Start({{"per_model", {{"busy", {{"status", 500}, {"body", "x"}}}}}});
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", red = "\x1b[31m", reset = "\x1b[0m";
  // Each header line has its own colour and reset pair, with the reset after the line feed. The
  // expected text has bare line feeds in the terminal cases too, so the comparison relies on a
  // pseudo-terminal that does not turn them into carriage return and line feed.
  const std::string coloured_ok =
      cyan + "模型: gpt-4o\n" + reset + cyan + "温度: 0.7 | 最大Token: 2048\n" + reset + kRule +
      "\nHello from gpt-4o.\n" + kRule + "\n" + green + "✓ 完成 (共 18 字符)\n" + reset;
  const std::string coloured_fail = cyan + "模型: busy\n" + reset + cyan +
                                    "温度: 0.7 | 最大Token: 2048\n" + reset + kRule + "\n\n" +
                                    kRule + "\n" + red + "调用失败: API错误 500: x\n" + reset;
  struct Case {
    std::string name;
    std::string model;
    bool pty;
    // NO_COLOR switches colour off only when it has a value; set but empty, it leaves the output
    // coloured.
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  } cases[] = {
      {"terminal", "gpt-4o", true, {}, coloured_ok},
      {"terminal, failure", "busy", true, {}, coloured_fail},
      {"pipe", "gpt-4o", false, {}, Plain("gpt-4o", "Hello from gpt-4o.", 18)},
      {"NO_COLOR", "gpt-4o", true, {{"NO_COLOR", "1"}}, Plain("gpt-4o", "Hello from gpt-4o.", 18)},
      {"TERM=dumb", "gpt-4o", true, {{"TERM", "dumb"}}, Plain("gpt-4o", "Hello from gpt-4o.", 18)},
      {"NO_COLOR empty", "gpt-4o", true, {{"NO_COLOR", ""}}, coloured_ok},
  };
  for (const Case& c : cases) {
    e2e::RunOptions opts;
    opts.stdout_pty = c.pty;
    opts.env = c.env;
    const e2e::RunResult r = Run({c.model, "-m", "hi"}, opts);
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

// A reasoning model's pieces show dim before the answer on a terminal, set
// apart by a line feed; a pipe or colour off shows the answer alone, as ever.
TEST_F(CallTest, ReasoningShowsDimOnATerminalOnly) {
  Start({{"per_model",
          {{"thinker", {{"reasoning_chunks", {"let me ", "think"}}, {"chunks", {"A", "B"}}}}}}});
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", reset = "\x1b[0m";
  // Code 22 ends the dim intensity alone, unlike the full reset used after the coloured lines. The
  // pair encloses both reasoning pieces together, and the final count of 2 covers "AB" without the
  // reasoning text.
  const std::string dim = "\x1b[2m", undim = "\x1b[22m";
  const std::string coloured = cyan + "模型: thinker\n" + reset + cyan +
                               "温度: 0.7 | 最大Token: 2048\n" + reset + kRule + "\n" + dim +
                               "let me think" + undim + "\nAB\n" + kRule + "\n" + green +
                               "✓ 完成 (共 2 字符)\n" + reset;
  struct Case {
    std::string name;
    bool pty;
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  } cases[] = {
      {"terminal", true, {}, coloured},
      {"pipe", false, {}, Plain("thinker", "AB", 2)},
      {"NO_COLOR", true, {{"NO_COLOR", "1"}}, Plain("thinker", "AB", 2)},
  };
  for (const Case& c : cases) {
    e2e::RunOptions opts;
    opts.stdout_pty = c.pty;
    opts.env = c.env;
    const e2e::RunResult r = Run({"thinker", "-m", "hi"}, opts);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// Output that must appear while the gateway is still answering. Not a speed
// test: the gateway holds each event back for over half a second, so anything shown
// while its answer is in flight was written before the stream ended.
class Incremental {
 public:
  explicit Incremental(const std::vector<std::string>& args) {
    int out[2];
    // After a failed pipe both members stay -1. poll ignores a negative descriptor, so WaitFor
    // then times out and returns false, and the test fails there.
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 2);
      // Drops the child's copies of the pipe ends, null_fd and whatever it inherited from the test
      // process. Standard output was duplicated onto descriptor 1 before this, so it survives.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      std::vector<char*> argv;
      // execv wants writable char pointers and a null terminator. The strings are copied because
      // args is const, and copy must stay alive and unresized while argv points into it.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
      // inherited from the test process, which would otherwise be run and flushed a second time.
      // The parent notices the failure as the end of the output.
      _exit(127);
    }
    // While the parent held the write end open, read would never report the end of the output
    // after the child exits.
    close(out[1]);
    fd_ = out[0];
  }
  ~Incremental() {
    if (fd_ >= 0) close(fd_);
    // The guard matters beyond tidiness: after a failed fork pid_ is -1, and kill(-1, ...) would
    // signal every process the user may signal. waitpid then reaps the child so that no zombie
    // remains, also when it had already exited.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads until `text` has appeared (true) or five seconds pass or output ends.
  bool WaitFor(const std::string& text) {
    // The deadline is fixed once per call, so output that trickles in does not extend the wait;
    // each poll gets just the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The search covers everything received since the start, so a marker split between two reads
    // is still found, and one that has already arrived returns at once without reading. A text to
    // wait for must therefore not occur earlier in the output.
    while (got_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& got() const { return got_; }

 private:
  int pid_ = -1;
  int fd_ = -1;
  std::string got_;
};

// Standard output is a pipe here, where buffered output would normally be held back, so the test
// fails unless the program pushes out the header and each piece as they come.
TEST_F(CallTest, HeaderAndEachPieceShowWhileTheStreamIsInFlight) {
  Start({{"per_model",
          {{"slow",
            {{"delay_ms", 400}, {"chunks", {"first|", "second|"}}, {"chunk_delay_ms", 600}}}}}});
  // This run bypasses Run(), so the key is given as a flag instead of through the environment, and
  // --config names a path in the test's own directory.
  Incremental run({e2e::TolvexBin(), "call", "slow", "-u", gateway_->url(), "-k", "test-key", "-m",
                   "hi", "--config", home_.path() + "/none.yaml"});
  // The gateway answers well after the request: the header comes alone.
  ASSERT_TRUE(run.WaitFor(kRule + "\n")) << run.got();
  // Equality, not a prefix check: the 400 ms before the answer and the 600 ms between pieces leave
  // time to see each stage alone. Shorter delays could let two stages arrive in one read and break
  // the comparison.
  EXPECT_EQ(run.got(), Header("slow"));
  ASSERT_TRUE(run.WaitFor("first|")) << run.got();
  EXPECT_EQ(run.got(), Header("slow") + "first|");
  // The request is still open at the gateway, which shows that the first piece was printed before
  // the answer was complete.
  EXPECT_EQ(Stats()["in_flight"], 1) << "first piece held back until the stream ended";
  // This ends the completion line, so the whole output has arrived by then. The count is 6 for
  // "first|" plus 7 for "second|", which is 13.
  ASSERT_TRUE(run.WaitFor("字符)\n")) << run.got();
  EXPECT_EQ(run.got(), Plain("slow", "first|second|", 13));
}

}  // namespace
