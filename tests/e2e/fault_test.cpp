// Faults end to end: the real binary against a gateway that resets, stalls,
// cuts, floods or garbles its answers, and against a standard output that
// goes away. Each fault gives its error text (or success), with no crash and
// no hang: a run that hangs is killed at its time limit and shows as status
// 137. call-all must also lose nothing: one result per target, whatever fails.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/json_part.h"
#include "platform/http/test_server.h"

namespace {

using e2e::JsonPart;
using e2e::ReadFile;

using nlohmann::json;
using tolvex::http::testing::Peer;
using tolvex::http::testing::TestServer;

const std::string kRule = "────────────────────────────────────────────────────────────";
const std::string kLimitInBody =
    "context deadline exceeded (client time limit or cancellation while reading body)";
const std::string kLimitBeforeHeaders =
    "context deadline exceeded (client time limit exceeded while awaiting headers)";

// Text whose bytes are not all valid UTF-8: two stray bytes, then a lead
// byte without its continuation. A reader shows each bad byte as U+FFFD.
const std::string kGarbled = "ok\xff\xfe mid \xc3(end";
const std::string kGarbledRead = "ok\uFFFD\uFFFD mid \uFFFD(end";

std::string Base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "[[[...]]]" nested `depth` levels.
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The start of a plain call run, up to and including the first rule.
std::string CallHeader(const std::string& model) {
  return "模型: " + model + "\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n";
}

// A failed plain call run: header, the pieces that arrived, the rule, the error.
std::string CallFailed(const std::string& model, const std::string& pieces,
                       const std::string& error) {
  return CallHeader(model) + pieces + "\n" + kRule + "\n调用失败: " + error + "\n";
}

// A status line and headers with a declared length and "Connection: close".
std::string Head(int status, std::size_t length, const std::string& type = "application/json") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string Whole(int status, const std::string& body) { return Head(status, body.size()) + body; }

// A streamed answer's head: no declared length, the body ends with the connection.
std::string StreamHead() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

std::string Event(const std::string& piece) {
  return "data: " + json({{"choices", {{{"delta", {{"content", piece}}}}}}}).dump() + "\n\n";
}

const std::string kModelList = R"({"object":"list","data":[{"id":"m1"}]})";

class FaultTest : public ::testing::Test {
 protected:
  std::unique_ptr<e2e::FakeGateway> Gateway(const json& scenario) {
    return std::make_unique<e2e::FakeGateway>(std::vector<std::string>{
        "--scenario",
        home_.Write("scenario-" + std::to_string(++scenarios_) + ".json", scenario.dump())});
  }

  // tolvex-cli COMMAND -u URL -k test-key ARGS...
  e2e::RunResult Run(const std::string& url, std::vector<std::string> args,
                     e2e::RunOptions opts = {}) {
    opts.args = {args.front(), "-u", url, "-k", "test-key"};
    opts.args.insert(opts.args.end(), args.begin() + 1, args.end());
    // Unless a test sets its own, a run that hangs is killed after 30 s.
    if (opts.timeout_seconds == e2e::RunOptions{}.timeout_seconds) opts.timeout_seconds = 30;
    return e2e::Run(opts, home_.path());
  }

  e2e::TempDir home_;
  int scenarios_ = 0;
};

// How a raw answer ends: the connection closed, or reset once it is sent.
enum class Ending { kClose, kReset };

TEST_F(FaultTest, ListFailsWithTheTextOfEachFault) {
  const std::string big(50 * 1024 * 1024, 'x');
  struct Case {
    std::string name;
    std::string answer;  // raw bytes of the answer to GET /v1/models
    Ending ending;
    std::string want;  // the error after "获取模型列表失败: "
  };
  const std::string partial = R"({"object":"list","data":[{"id":"m1"},)";
  std::vector<Case> cases = {
      {"reset before the headers", "", Ending::kReset, ""},  // filled in below with the URL
      {"reset after the headers", Head(200, 1000) + partial, Ending::kReset,
       "read: connection reset by peer"},
      {"closed after the headers", Head(200, 1000) + partial, Ending::kClose, "unexpected EOF"},
      {"closed before the headers", "", Ending::kClose, ""},
      {"50 MB error body", Whole(500, big), Ending::kClose, "API错误 500: " + big},
      {"invalid UTF-8 in the error body", Whole(502, kGarbled), Ending::kClose,
       "API错误 502: " + kGarbled},
      {"100,000-deep nesting", Whole(200, Nested(100000)), Ending::kClose, "exceeded max depth"},
      {"an HTML page", Whole(200, "<html>busy</html>"), Ending::kClose,
       "invalid character '<' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    TestServer server([&](Peer& peer) {
      if (peer.ReadRequest().empty()) return;
      if (c.ending == Ending::kReset) {
        peer.SendThenReset(c.answer);
      } else {
        peer.Send(c.answer);
      }
    });
    std::string want = c.want;
    if (c.answer.empty()) {
      want = "Get \"" + server.Url("") + "/v1/models\": " +
             (c.ending == Ending::kReset ? "read: connection reset by peer" : "EOF");
    }
    const e2e::RunResult r = Run(server.Url(""), {"list"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.out == "获取模型列表失败: " + want + "\n")
        << c.name << ": " << r.out.substr(0, 300) << " (" << r.out.size() << " bytes)";
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(FaultTest, AMillionModelsAreAllListedByName) {
  e2e::FakeGateway gw({"--models-count", "1000000"});
  std::string want;
  char id[32];
  for (int i = 1; i <= 1000000; ++i) {
    std::snprintf(id, sizeof id, "gen-model-%06d\n", i);
    want += id;
  }
  const e2e::RunResult r = Run(gw.url(), {"list", "--format", "names"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == want) << r.out.size() << " bytes instead of " << want.size();
}

// IDs with bytes that are not UTF-8 come out with U+FFFD in their place, in
// the bare names and in the JSON form alike.
TEST_F(FaultTest, InvalidUtf8InModelIdsBecomesReplacementCharacters) {
  auto gw = Gateway({{"models_body_base64",
                      Base64(R"({"data":[{"id":")" + kGarbled + R"("},{"id":"plain"}]})")}});
  const e2e::RunResult names = Run(gw->url(), {"list", "-f", "names"});
  EXPECT_EQ(names.out, kGarbledRead + "\nplain\n");
  EXPECT_EQ(names.status, 0);
  const e2e::RunResult listed = Run(gw->url(), {"list", "-f", "json"});
  const json doc = json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(doc.is_array()) << listed.out;
  ASSERT_EQ(doc.size(), 2u) << listed.out;
  EXPECT_EQ(doc[0]["id"], kGarbledRead);
  EXPECT_EQ(listed.status, 0);
}

TEST_F(FaultTest, CallFailsWithTheTextOfEachFault) {
  const std::string big(50 * 1024 * 1024, 'x');
  auto gw = Gateway({{"models", json::array()},
                     {"per_model",
                      {{"reset", {{"reset_before_headers", true}}},
                       {"cut", {{"close_after_bytes", 0}}},
                       {"flood", {{"status", 500}, {"body", "x"}, {"body_repeat", big.size()}}},
                       {"garbled", {{"status", 502}, {"body_base64", Base64(kGarbled)}}},
                       {"deep", {{"raw_body", Nested(100000)}}}}}});
  const std::string reset =
      "Post \"" + gw->url() + "/v1/chat/completions\": read: connection reset by peer";
  struct Case {
    std::string model;
    std::string error;
    bool streamed_too;  // the same error in plain mode (a streamed answer)
  } cases[] = {
      {"reset", reset, true},
      {"cut", "unexpected EOF", true},
      {"flood", "API错误 500: " + big, true},
      {"garbled", "API错误 502: " + kGarbled, true},  // as it came, bytes unchanged
      {"deep", "exceeded max depth", false},
  };
  for (const Case& c : cases) {
    const e2e::RunResult json_mode = Run(gw->url(), {"call", c.model, "-m", "hi", "--json"});
    EXPECT_EQ(json_mode.status, 1) << c.model;
    EXPECT_TRUE(json_mode.out == "调用失败: " + c.error + "\n")
        << c.model << ": " << json_mode.out.substr(0, 300);
    if (!c.streamed_too) continue;
    const e2e::RunResult plain = Run(gw->url(), {"call", c.model, "-m", "hi"});
    EXPECT_EQ(plain.status, 1) << c.model;
    EXPECT_TRUE(plain.out == CallFailed(c.model, "", c.error))
        << c.model << ": " << plain.out.substr(0, 400);
    EXPECT_EQ(plain.err, "") << c.model;
  }
}

// A 10 MB answer in one event line, and answers whose bytes are not UTF-8,
// reach the user whole, in both modes.
TEST_F(FaultTest, CallDeliversHugeAndGarbledAnswers) {
  const std::string ten = "abcdefghij";
  std::string huge;
  for (int i = 0; i < 1024 * 1024; ++i) huge += ten;
  auto gw = Gateway({{"models", json::array()},
                     {"per_model",
                      {{"huge", {{"content", ten}, {"content_repeat", 1024 * 1024}}},
                       {"garbled", {{"chunks_base64", {Base64(kGarbled), Base64(" \xe4\xb8")}}}},
                       {"deep-line",
                        {{"raw_stream", "data: " + std::string(100000, '[') + "\n\n" +
                                            Event("after") + "data: [DONE]\n\n"}}}}}});
  struct Case {
    std::string model;
    std::string answer;  // as printed
    int count;           // code points
  } cases[] = {
      {"huge", huge, 10 * 1024 * 1024},
      {"garbled", kGarbledRead + " \uFFFD\uFFFD", 17},  // a cut sequence: one per byte
      {"deep-line", "after", 5},                        // a line the reader cannot take is skipped
  };
  for (const Case& c : cases) {
    const e2e::RunResult plain = Run(gw->url(), {"call", c.model, "-m", "hi"});
    EXPECT_EQ(plain.status, 0) << c.model;
    EXPECT_TRUE(plain.out == CallHeader(c.model) + c.answer + "\n" + kRule + "\n✓ 完成 (共 " +
                                 std::to_string(c.count) + " 字符)\n")
        << c.model << ": " << plain.out.substr(0, 300) << " (" << plain.out.size() << " bytes)";
    if (c.model == "deep-line") continue;  // whole answers are not event lines
    const e2e::RunResult json_mode = Run(gw->url(), {"call", c.model, "-m", "hi", "--json"});
    EXPECT_EQ(json_mode.status, 0) << c.model;
    const json doc = json::parse(json_mode.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << c.model << ": " << json_mode.out.substr(0, 300);
    EXPECT_TRUE(doc["choices"][0]["message"]["content"] == c.answer) << c.model;
  }
}

// A connection reset after the answer has begun: what arrived stays, and the
// read error is reported (or recorded, for call-all).
TEST_F(FaultTest, ResetInTheMiddleOfAnAnswer) {
  const std::string partial_list = Head(200, 1000) + R"({"object":"list","data":[{"id":"m)";
  const std::string partial_chat = Head(200, 1000) + R"({"id":"chatcmpl-1","choices":[)";
  const std::string partial_stream = StreamHead() + Event("A") + Event("B");
  TestServer server([&](Peer& peer) {
    const std::string request = peer.ReadRequest();
    if (request.empty()) return;
    const bool models = request.rfind("GET /v1/models", 0) == 0;
    const bool streamed = request.find("\"stream\":true") != std::string::npos;
    const bool list_fails = request.find("list-fails") != std::string::npos;
    if (models && !list_fails) {
      peer.Send(Whole(200, kModelList));
      return;
    }
    peer.SendThenReset(models ? partial_list : streamed ? partial_stream : partial_chat);
  });
  const std::string reset = "read: connection reset by peer";

  const e2e::RunResult list = Run(server.Url("") + "/list-fails", {"list"});
  EXPECT_EQ(list.out, "获取模型列表失败: " + reset + "\n");
  EXPECT_EQ(list.status, 1);

  const e2e::RunResult plain = Run(server.Url(""), {"call", "m1", "-m", "hi"});
  EXPECT_EQ(plain.out, CallFailed("m1", "AB", reset));
  EXPECT_EQ(plain.status, 1);

  const e2e::RunResult whole = Run(server.Url(""), {"call", "m1", "-m", "hi", "--json"});
  EXPECT_EQ(whole.out, "调用失败: " + reset + "\n");
  EXPECT_EQ(whole.status, 1);

  const e2e::RunResult all = Run(server.Url(""), {"call-all", "-m", "hi", "--json"});
  const json results = JsonPart(all.out);
  ASSERT_EQ(results.size(), 1u) << all.out;
  EXPECT_EQ(results[0]["error"], reset);
  EXPECT_EQ(results[0]["success"], false);
  EXPECT_EQ(all.status, 0);
}

// call-all over every fault, each recorded in its model's result. The stalls
// run apart with --timeout 1, which ends them with the deadline text before
// the headers and the bare one in the body; the large answers run under the
// default deadline, so that a loaded machine has time to move their bytes.
TEST_F(FaultTest, CallAllRecordsEachFaultInItsResult) {
  const std::string big(50 * 1024 * 1024, 'x');
  const std::string ten = "abcdefghij";
  std::string huge;
  for (int i = 0; i < 1024 * 1024; ++i) huge += ten;
  struct Want {
    std::string model;
    json knobs;
    bool success;
    std::string text;  // the content on success, else the error; "POST " stands for the URL part
  };
  const std::vector<std::vector<Want>> runs = {
      {
          {"stall-headers", {{"delay_ms", 5000}}, false, "POST context deadline exceeded"},
          {"stall-body", {{"stall_after_headers_ms", 5000}}, false, "context deadline exceeded"},
          {"ok", json::object(), true, "Hello from ok."},
      },
      {
          {"reset", {{"reset_before_headers", true}}, false, "POST read: connection reset by peer"},
          {"cut", {{"close_after_bytes", 10}}, false, "unexpected EOF"},
          {"flood",
           {{"status", 500}, {"body", "x"}, {"body_repeat", big.size()}},
           false,
           "API错误 500: " + big},
          {"huge", {{"content", ten}, {"content_repeat", 1024 * 1024}}, true, huge},
          {"garbled", {{"content_base64", Base64(kGarbled)}}, true, kGarbledRead},
          // The error keeps the bytes as they came; the JSON writer shows each bad one as \ufffd.
          {"garbled-error",
           {{"status", 503}, {"body_base64", Base64(kGarbled)}},
           false,
           "API错误 503: " + kGarbledRead},
          {"deep", {{"raw_body", Nested(100000)}}, false, "exceeded max depth"},
          {"html",
           {{"raw_body", "<html>busy</html>"}},
           false,
           "invalid character '<' looking for beginning of value"},
      },
  };
  for (const std::vector<Want>& wants : runs) {
    const bool stalls = &wants == &runs.front();
    json models = json::array();
    json per_model = json::object();
    for (const Want& w : wants) {
      models.push_back(w.model);
      per_model[w.model] = w.knobs;
    }
    auto gw = Gateway({{"models", models}, {"per_model", per_model}});
    const std::string post = "Post \"" + gw->url() + "/v1/chat/completions\": ";
    std::vector<std::string> args = {"call-all", "-m", "hi", "--json"};
    if (stalls) args.insert(args.end(), {"-t", "1"});
    const e2e::RunResult r = Run(gw->url(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const json results = JsonPart(r.out);
    ASSERT_TRUE(results.is_array()) << r.out.substr(0, 2000);
    ASSERT_EQ(results.size(), wants.size());
    for (const Want& w : wants) {
      const auto it = std::find_if(results.begin(), results.end(),
                                   [&](const json& j) { return j["model"] == w.model; });
      ASSERT_NE(it, results.end()) << w.model;
      EXPECT_EQ((*it)["success"], w.success) << w.model;
      std::string want = w.text;
      if (want.rfind("POST ", 0) == 0) want = post + want.substr(5);
      const json& text = w.success ? (*it)["content"] : (*it)["error"];
      EXPECT_TRUE(text == want) << w.model << ": " << text.dump().substr(0, 300);
    }
    if (!stalls) {  // the escapes themselves: bad bytes of an error are written as \ufffd
      EXPECT_NE(r.out.find(R"("error": "API错误 503: ok\ufffd\ufffd mid \ufffd(end")"),
                std::string::npos);
    }
  }
}

// The client's 60-second limit, waited out once for every command at the
// same time: a stall after the headers, a stream that never ends a line, a
// stall before the headers, and a call-all deadline beyond the limit.
TEST_F(FaultTest, TheClientLimitEndsEveryStall) {
  TestServer stalling([](Peer& peer) {
    if (peer.ReadRequest().empty()) return;
    peer.Send(Head(200, 1000));
    peer.AwaitClose();
  });
  auto gw = Gateway({{"models", {"no-newline", "stall-body", "stall-headers"}},
                     {"per_model",
                      {{"no-newline", {{"no_newline_stream_ms", 70000}}},
                       {"stall-body", {{"stall_after_headers_ms", 70000}}},
                       {"stall-headers", {{"delay_ms", 70000}}}}}});
  const std::string post = "Post \"" + gw->url() + "/v1/chat/completions\": ";
  struct Case {
    std::string name;
    std::string url;
    std::vector<std::string> args;
    std::string want;  // the whole output; for call-all, the error recorded
  };
  const std::vector<Case> cases = {
      {"list", stalling.Url(""), {"list"}, "获取模型列表失败: " + kLimitInBody + "\n"},
      {"call, no line feed",
       gw->url(),
       {"call", "no-newline", "-m", "hi"},
       CallFailed("no-newline", "", kLimitInBody)},
      {"call --json, stall in body",
       gw->url(),
       {"call", "stall-body", "-m", "hi", "--json"},
       "调用失败: " + kLimitInBody + "\n"},
      {"call, stall before headers",
       gw->url(),
       {"call", "stall-headers", "-m", "hi"},
       CallFailed("stall-headers", "", post + kLimitBeforeHeaders)},
      {"call-all -t 120", gw->url(), {"call-all", "-m", "hi", "-t", "120", "--json"}, ""},
  };
  std::vector<std::future<e2e::RunResult>> runs;
  for (const Case& c : cases) {
    e2e::RunOptions opts;
    opts.timeout_seconds = 100;
    runs.push_back(
        std::async(std::launch::async, [this, c, opts] { return Run(c.url, c.args, opts); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const e2e::RunResult r = runs[i].get();
    if (c.args.front() != "call-all") {
      EXPECT_EQ(r.out, c.want) << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name;
    const json results = JsonPart(r.out);
    ASSERT_EQ(results.size(), 3u) << r.out;
    for (const json& result : results) {
      const std::string model = result["model"];
      if (model == "no-newline") {  // whole answers are not streamed, so this one is quick
        EXPECT_EQ(result["success"], true);
      } else {
        EXPECT_EQ(result["error"],
                  model == "stall-headers" ? post + kLimitBeforeHeaders : kLimitInBody)
            << model;
      }
    }
  }
}

// 2,000 targets of which about a third fail in four ways (an error status, a
// reset, a deadline of 2 s against a delay of 4 s, a malformed body): exactly
// one result per target, every outcome as the fault decides, the counts
// adding up, and the saved file holding every target once.
TEST_F(FaultTest, CallAllLosesNothingAmongTwoThousandMixedFailures) {
  constexpr int kTargets = 2000;
  auto gw =
      Gateway({{"models", json::array()},
               {"generate_models", kTargets},
               {"default", {{"random_failure_ratio", 0.33}, {"seed", 11}, {"slow_ms", 4000}}}});
  std::map<std::string, std::string> fault_of;
  for (const json& f : json::parse(gw->Get("/_faults"))) fault_of[f["model"]] = f["fault"];
  std::set<std::string> kinds;
  for (const auto& [model, fault] : fault_of) kinds.insert(fault);
  ASSERT_EQ(kinds, (std::set<std::string>{"malformed", "reset", "slow", "status_500"}));
  const int failures = static_cast<int>(fault_of.size());
  const int successes = kTargets - failures;
  const std::string post = "Post \"" + gw->url() + "/v1/chat/completions\": ";

  // Checks one result against the fault its model was given.
  const auto check = [&](const json& r) {
    const std::string model = r["model"];
    const auto fault = fault_of.find(model);
    if (fault == fault_of.end()) {
      EXPECT_EQ(r["success"], true) << model;
      EXPECT_EQ(r["content"], "Hello from " + model + ".") << model;
      return;
    }
    EXPECT_EQ(r["success"], false) << model;
    const std::string error = r.value("error", "");
    if (fault->second == "status_500") {
      EXPECT_EQ(error.rfind("API错误 500: ", 0), 0u) << model << ": " << error;
    } else if (fault->second == "reset") {
      EXPECT_EQ(error, post + "read: connection reset by peer") << model;
    } else if (fault->second == "slow") {
      EXPECT_EQ(error, post + "context deadline exceeded") << model;
    } else {
      EXPECT_EQ(error, "unexpected EOF") << model;
    }
  };
  // Every target exactly once.
  const auto check_all = [&](const json& results, const std::string& what) {
    ASSERT_TRUE(results.is_array()) << what;
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kTargets)) << what;
    std::map<std::string, int> seen;
    for (const json& r : results) ++seen[r["model"].get<std::string>()];
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTargets)) << what;
    for (const auto& [model, n] : seen) EXPECT_EQ(n, 1) << what << ": " << model;
    for (const json& r : results) check(r);
  };

  e2e::RunOptions opts;
  opts.timeout_seconds = 90;
  const std::string json_save = home_.path() + "/completion-order.json";
  const e2e::RunResult r =
      Run(gw->url(),
          {"call-all", "-m", "hi", "-w", "200", "-t", "2", "--json", "--save", json_save}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const json results = JsonPart(r.out);
  check_all(results, "--json output");
  int ticks = 0, crosses = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    ticks += line.rfind("✓ gen-model-", 0) == 0;
    crosses += line.rfind("✗ gen-model-", 0) == 0;
  }
  EXPECT_EQ(ticks, successes);
  EXPECT_EQ(crosses, failures);
  const std::string saved = ReadFile(json_save);
  EXPECT_TRUE(json::parse(saved, nullptr, false) == results) << "the file holds the output's order";
  EXPECT_NE(saved.back(), '\n');

  const std::string report_save = home_.path() + "/report-order.json";
  const e2e::RunResult report =
      Run(gw->url(), {"call-all", "-m", "hi", "-w", "200", "-t", "2", "--save", report_save}, opts);
  EXPECT_EQ(report.status, 0);
  EXPECT_NE(report.out.find("总计: " + std::to_string(kTargets) +
                            " | 成功: " + std::to_string(successes) +
                            " | 失败: " + std::to_string(failures) + " | 平均延迟: "),
            std::string::npos);
  EXPECT_NE(report.out.find("  unknown        : " + std::to_string(successes) + "/" +
                            std::to_string(kTargets) + " 成功, 平均 "),
            std::string::npos);
  const json sorted = json::parse(ReadFile(report_save), nullptr, false);
  check_all(sorted, "report-order file");
  const auto first_failure = std::find_if(sorted.begin(), sorted.end(),
                                          [](const json& j) { return j["success"] == false; });
  EXPECT_EQ(first_failure - sorted.begin(), successes) << "successes come first";
}

// A save that cannot be written whole (here the file-size limit stops it)
// is reported, leaves the old file as it was and no temporary file behind.
TEST_F(FaultTest, ASaveCutShortLeavesNoTruncatedFile) {
  auto gw = Gateway({{"models", {"m1", "m2", "m3"}}});
  e2e::TempDir dir;
  struct Case {
    std::string name;
    bool existing;  // an older results file is there before the run
  } cases[] = {{"new file", false}, {"existing file", true}};
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/results.json";
    std::filesystem::remove(path);
    if (c.existing) dir.Write("results.json", "old results");
    e2e::RunOptions opts;
    opts.cwd = dir.path();
    opts.file_size_limit = 100;  // the three results need several hundred bytes
    const e2e::RunResult r =
        Run(gw->url(), {"call-all", "-m", "hi", "--json", "--save", "results.json"}, opts);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(JsonPart(r.out).size(), 3u) << c.name << ": the output is complete";
    EXPECT_TRUE(r.out.ends_with("]\n保存结果失败: write results.json: file too large\n"))
        << c.name << ": " << r.out;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left,
              c.existing ? std::vector<std::string>{"results.json"} : std::vector<std::string>{})
        << c.name;
    if (c.existing) {
      EXPECT_EQ(ReadFile(path), "old results") << c.name;
    }
  }
}

// Standard output that goes away: a reader that stops after the first bytes
// (as `| head -1` does) or no descriptor 1 at all. The run ends by itself,
// with status 0 and nothing on standard error (no crash report), and still
// does all its work: call-all makes every call and saves every result.
TEST_F(FaultTest, StandardOutputClosedOrBrokenEndsQuietly) {
  constexpr int kModels = 300;
  auto gw = Gateway({{"models", json::array()},
                     {"generate_models", kModels},
                     {"default", {{"chunk_count", 3000}}}});
  const std::string first = "gen-model-000001";
  struct Case {
    std::vector<std::string> args;
    int chats;  // chat requests the run must make
  } cases[] = {
      {{"list", "--format", "names"}, 0},  {{"list"}, 0},
      {{"call", first, "-m", "hi"}, 1},    {{"call", first, "-m", "hi", "--json"}, 1},
      {{"call-all", "-m", "hi"}, kModels}, {{"call-all", "-m", "hi", "--json"}, kModels},
  };
  for (const Case& c : cases) {
    for (const bool closed : {false, true}) {
      std::string what;
      for (const std::string& a : c.args) what += a + " ";
      what += closed ? "(stdout closed)" : "(reader gone after 17 bytes)";
      e2e::RunOptions opts;
      opts.stdout_closed = closed;
      opts.stdout_keep = closed ? 0 : 17;
      std::vector<std::string> args = c.args;
      const std::string save = home_.path() + "/saved.json";
      std::filesystem::remove(save);
      if (c.args.front() == "call-all") args.insert(args.end(), {"--save", save});
      gw->Post("/_reset");
      const e2e::RunResult r = Run(gw->url(), args, opts);
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.out.size(), closed ? 0u : 17u) << what;
      EXPECT_EQ(json::parse(gw->Get("/_stats"))["chat_requests"], c.chats) << what;
      if (c.args.front() == "call-all") {
        EXPECT_EQ(json::parse(ReadFile(save), nullptr, false).size(),
                  static_cast<std::size_t>(kModels))
            << what;
      }
    }
  }
}

// Standard output that takes no more bytes for another reason than a reader gone (a full disk, a
// file size limit): the output is cut short, so the run says why in one line on standard error
// and ends with status 1. call-all still makes every call and saves every result.
TEST_F(FaultTest, StandardOutputThatFailsIsReportedAndTheRunFails) {
  auto gw = Gateway({{"models", {"m1", "m2", "m3"}}});
  const std::string saved = home_.path() + "/saved.json";
  const std::string cut = home_.path() + "/cut.txt";
  struct Case {
    std::vector<std::string> args;
    std::string sink;      // standard output goes to this file
    long long fsize = -1;  // the file size limit, when set
    std::string cause;
  } cases[] = {
      {{"list"}, "/dev/full", -1, "no space left on device"},
      {{"list", "--format", "names"}, "/dev/full", -1, "no space left on device"},
      {{"call", "m1", "-m", "hi"}, "/dev/full", -1, "no space left on device"},
      {{"call", "m1", "-m", "hi", "--json"}, "/dev/full", -1, "no space left on device"},
      {{"call-all", "-m", "hi", "--save", saved}, "/dev/full", -1, "no space left on device"},
      {{"call-all", "-m", "hi", "--json", "--save", saved},
       "/dev/full",
       -1,
       "no space left on device"},
      {{"list"}, cut, 100, "file too large"},
      {{"call", "m1", "-m", "hi"}, cut, 20, "file too large"},
  };
  for (const Case& c : cases) {
    std::string what = c.sink + ":";
    for (const std::string& a : c.args) what += " " + a;
    std::filesystem::remove(saved);
    gw->Post("/_reset");
    e2e::RunOptions opts;
    opts.stdout_file = c.sink;
    opts.file_size_limit = c.fsize;
    const e2e::RunResult r = Run(gw->url(), c.args, opts);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, "错误: 写入标准输出失败: " + c.cause + "\n") << what;
    if (c.fsize >= 0) {
      EXPECT_EQ(std::filesystem::file_size(c.sink), static_cast<std::uintmax_t>(c.fsize)) << what;
    }
    if (c.args.front() == "call-all") {
      EXPECT_EQ(json::parse(gw->Get("/_stats"))["chat_requests"], 3) << what;
      EXPECT_EQ(json::parse(ReadFile(saved), nullptr, false).size(), 3u) << what;
    }
  }
}

// A low limit on open files: the soft limit is raised to the hard one; where that is still too
// low for the calls wanted at once, fewer go at a time, said once on standard error, and none
// fails for it, in the measuring modes too. A limit too low for even one call fails each with the
// reason, and the descriptors of the calls are given back for the save.
TEST_F(FaultTest, ALowLimitOnOpenFilesBoundsTheCallsInFlight) {
  auto gw = Gateway(
      {{"models", json::array()}, {"generate_models", 150}, {"default", {{"delay_ms", 20}}}});
  const std::string saved = home_.path() + "/saved.json";
  const auto warning = [](int limit, int wanted) {
    return "警告: 打开文件数上限为 " + std::to_string(limit) + ", 不够同时进行 " +
           std::to_string(wanted) + " 个调用, 已减少同时进行的调用数\n";
  };
  const std::string no_descriptor =
      "Post \"" + gw->url() + "/v1/chat/completions\": dial tcp " + gw->url().substr(7) +
      ": socket: too many open files";
  struct Case {
    std::string name;
    long long soft, hard;
    std::vector<std::string> args;
    std::string err;
    std::size_t calls;
    std::string error;  // of every result; empty: every call succeeds
  } cases[] = {
      {"soft limit below the hard one", 64, 4096, {"-w", "1000"}, "", 150, ""},
      {"hard limit of 64", 64, 64, {"-w", "1000"}, warning(64, 150), 150, ""},
      // Said once for the two batches; the warm-up's connections give way to the calls.
      {"hard limit of 64, measured after a warm-up",
       64,
       64,
       {"-w", "1000", "--stream", "--warmup", "1"},
       warning(64, 150),
       150,
       ""},
      {"no descriptor for one call", 8, 8, {"-w", "10"}, warning(8, 10), 150, no_descriptor},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes need descriptors of their own (the undefined-behaviour
    // checker tests whether memory is readable through a pipe), so at a limit of 8
    // they report faults of their own making.
    if (c.hard <= 8) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no descriptor left for the sanitizer runtime\n";
      continue;
    }
#endif
    std::filesystem::remove(saved);
    gw->Post("/_reset");
    e2e::RunOptions opts;
    opts.open_files_limit = c.soft;
    opts.open_files_hard_limit = c.hard;
    std::vector<std::string> args = {"call-all", "-m", "hi", "--json", "--save", saved};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::RunResult r = Run(gw->url(), args, opts);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    const json printed = JsonPart(r.out);
    EXPECT_EQ(printed.size(), c.calls) << c.name;
    for (const json& result : printed) {
      EXPECT_EQ(result.value("error", ""), c.error) << c.name << " " << result["model"];
    }
    EXPECT_TRUE(r.out.ends_with("\n✓ 结果已保存到: " + saved + "\n")) << c.name << r.out;
    EXPECT_EQ(json::parse(ReadFile(saved), nullptr, false), printed) << c.name;
  }
}

// A configuration file that once sent the YAML reader into an endless loop
// (a document that begins with a comma) is ignored like any broken file:
// --verbose names it and the reader's reason, and the command runs.
TEST_F(FaultTest, MalformedConfigurationFilesAreIgnoredWithoutHanging) {
  e2e::FakeGateway gw({"--models", "m1"});
  const std::string kTooMany = "yaml: document expands to too many values";
  const std::pair<std::string, std::string> cases[] = {
      {",", kTooMany},
      {" ,", kTooMany},
      {",a", kTooMany},
      {"a: b\n,", "yaml-cpp: error at line 2, column 1: end of map not found"},
      {"[,", "yaml-cpp: error at line 1, column 1: end of sequence flow not found"},
      {"{", "yaml-cpp: error at line 1, column 1: end of map flow not found"},
      {"- ,", "yaml-cpp: error at line 1, column 3: end of sequence not found"},
  };
  for (const auto& [content, reason] : cases) {
    const std::string path = home_.Write(".tolvex-cli.yaml", content);
    e2e::RunOptions opts;
    opts.timeout_seconds = 10;
    const e2e::RunResult r = Run(gw.url(), {"list", "-f", "names", "-v"}, opts);
    EXPECT_EQ(r.out, "m1\n") << content;
    EXPECT_EQ(r.err, "未使用配置文件: " + path + ": " + reason + "\n") << content;
    EXPECT_EQ(r.status, 0) << content;
  }
}

}  // namespace
