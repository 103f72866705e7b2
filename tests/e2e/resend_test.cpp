// No chat request is sent twice. A keep-alive server answers the first
// request on each connection and, on the request that comes next, closes the
// connection having read it whole (or only its first bytes). A gateway bills
// every chat it reads, so the call fails with the error of that one attempt
// (EOF, or the reset the unread bytes cause) and is never sent again on a
// fresh connection; the run still ends with one result per target.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/json_part.h"
#include "platform/http/test_server.h"

namespace {

using nlohmann::json;
using tolvex::http::testing::Peer;
using tolvex::http::testing::Reply;
using tolvex::http::testing::TestServer;

const std::string kRule = "────────────────────────────────────────────────────────────";

// How the server ends a connection on the request where it dies.
enum class Death {
  kCloseAfterWhole,  // reads the request whole, then closes without answering
  kCloseAfterPart,   // reads its first 20 bytes, then closes (a reset, as bytes stay unread)
};

// A gateway whose connections each die on their request number `dies_at`
// (counted from 1). It counts, per model, the chat requests it read whole.
class DyingGateway {
 public:
  DyingGateway(std::vector<std::string> models, int dies_at, Death death)
      : models_(std::move(models)),
        dies_at_(dies_at),
        death_(death),
        server_([this](Peer& p) { Serve(p); }) {}

  std::string url() const { return server_.Url(""); }
  std::string chat_url() const { return server_.Url("/v1/chat/completions"); }

  // How many times the chat for each model was read whole.
  std::map<std::string, int> chats() {
    std::lock_guard<std::mutex> lock(mu_);
    return chats_;
  }
  // The models whose chat was read whole and then left unanswered.
  std::set<std::string> unanswered() {
    std::lock_guard<std::mutex> lock(mu_);
    return unanswered_;
  }
  int cut_short() const { return cut_short_.load(); }

 private:
  void Serve(Peer& p) {
    for (int n = 1;; ++n) {
      if (n == dies_at_ && death_ == Death::kCloseAfterPart) {
        if (!p.ReadBytes(20).empty()) cut_short_.fetch_add(1);
        return;
      }
      const std::string request = p.ReadRequest();
      if (request.empty()) return;
      if (request.rfind("GET /v1/models ", 0) == 0) {
        json list = {{"object", "list"}, {"data", json::array()}};
        for (const std::string& m : models_) list["data"].push_back({{"id", m}});
        p.Send(Reply(200, list.dump()));
        continue;
      }
      const json body = json::parse(request.substr(request.find("\r\n\r\n") + 4));
      const std::string model = body["model"].get<std::string>();
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++chats_[model];
        if (n == dies_at_) unanswered_.insert(model);
      }
      if (n == dies_at_) return;
      const json answer = {
          {"id", "c"},
          {"object", "chat.completion"},
          {"model", model},
          {"choices",
           {{{"index", 0},
             {"message", {{"role", "assistant"}, {"content", "Hello from " + model + "."}}},
             {"finish_reason", "stop"}}}},
          {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 2}, {"total_tokens", 3}}}};
      p.Send(Reply(200, answer.dump()));
    }
  }

  const std::vector<std::string> models_;
  const int dies_at_;
  const Death death_;
  std::mutex mu_;
  std::map<std::string, int> chats_;  // guarded by mu_
  std::set<std::string> unanswered_;  // guarded by mu_
  std::atomic<int> cut_short_{0};
  TestServer server_;  // last: its threads stop before the members above go
};

class ResendTest : public ::testing::Test {
 protected:
  e2e::RunResult Run(const std::string& url, std::vector<std::string> args) {
    e2e::RunOptions opts;
    opts.args = {args.front(), "-u", url, "-k", "test-key", "-m", "hi"};
    opts.args.insert(opts.args.end(), args.begin() + 1, args.end());
    opts.timeout_seconds = 30;
    return e2e::Run(opts, home_.path());
  }

  e2e::TempDir home_;
};

// call sends its one request on a fresh connection: the connection dies on
// it, and the call fails with that attempt's error, in both modes.
TEST_F(ResendTest, CallFailsWithTheErrorOfItsOneAttempt) {
  struct Case {
    std::string name;
    Death death;
    std::string cause;
    int read_whole;
  } cases[] = {
      {"closed after reading it", Death::kCloseAfterWhole, "EOF", 1},
      {"closed after 20 bytes", Death::kCloseAfterPart, "read: connection reset by peer", 0},
  };
  for (const Case& c : cases) {
    for (const bool json_mode : {false, true}) {
      const std::string name = c.name + (json_mode ? " --json" : " streamed");
      DyingGateway gw({"m1"}, 1, c.death);
      std::vector<std::string> args = {"call", "m1"};
      if (json_mode) args.push_back("--json");
      const e2e::RunResult r = Run(gw.url(), args);
      const std::string failure = "调用失败: Post \"" + gw.chat_url() + "\": " + c.cause + "\n";
      const std::string header = "模型: m1\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n";
      EXPECT_EQ(r.out, json_mode ? failure : header + "\n" + kRule + "\n" + failure) << name;
      EXPECT_EQ(r.status, 1) << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(gw.chats()["m1"], c.read_whole) << name;
    }
  }
}

// call-all reuses each slot's connection, which dies on its second request:
// the calls it kills fail, none is sent again, and every target has a result.
TEST_F(ResendTest, CallAllSendsEveryChatAtMostOnce) {
  std::vector<std::string> models;
  for (int i = 1; i <= 12; ++i) models.push_back("model-" + std::to_string(i));
  struct Case {
    std::string name;
    Death death;
    std::string cause;
  } cases[] = {
      {"closed after reading it", Death::kCloseAfterWhole, "EOF"},
      {"closed after 20 bytes", Death::kCloseAfterPart, "read: connection reset by peer"},
  };
  for (const Case& c : cases) {
    DyingGateway gw(models, 2, c.death);
    const e2e::RunResult r = Run(gw.url(), {"call-all", "-w", "3", "--json"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    const json results = e2e::JsonPart(r.out);
    ASSERT_TRUE(results.is_array()) << c.name << ": " << r.out;
    ASSERT_EQ(results.size(), models.size()) << c.name;

    const std::map<std::string, int> chats = gw.chats();
    const std::set<std::string> unanswered = gw.unanswered();
    const std::string failed_text = "Post \"" + gw.chat_url() + "\": " + c.cause;
    std::set<std::string> seen;
    int failures = 0;
    for (const json& result : results) {
      const std::string m = result["model"].get<std::string>();
      seen.insert(m);
      const auto read = chats.find(m);
      const int read_whole = read == chats.end() ? 0 : read->second;
      if (result["success"] == true) {
        EXPECT_EQ(result["content"], "Hello from " + m + ".") << c.name << " " << m;
        EXPECT_EQ(read_whole, 1) << c.name << " " << m;
        EXPECT_EQ(unanswered.count(m), 0u) << c.name << " " << m;
        continue;
      }
      ++failures;
      EXPECT_EQ(result["error"], failed_text) << c.name << " " << m;
      // A killed chat was read whole once (and left unanswered), or never.
      if (c.death == Death::kCloseAfterWhole) {
        EXPECT_EQ(read_whole, 1) << c.name << " " << m;
        EXPECT_EQ(unanswered.count(m), 1u) << c.name << " " << m;
      } else {
        EXPECT_EQ(read_whole, 0) << c.name << " " << m;
      }
    }
    EXPECT_EQ(seen.size(), models.size()) << c.name << ": every target once";
    EXPECT_GE(failures, 1) << c.name << ": no connection was reused";
    const int killed =
        c.death == Death::kCloseAfterWhole ? static_cast<int>(unanswered.size()) : gw.cut_short();
    EXPECT_EQ(failures, killed) << c.name << ": each killed call fails, no other";
  }
}

}  // namespace
