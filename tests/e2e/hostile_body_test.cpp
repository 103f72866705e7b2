// Hostile bodies end to end: answers larger than their caps (some declaring a
// length of 1 TiB), endless error bodies and event lines, and complete values
// whose body the server then leaves open. Each ends at once with its one-line
// error (or its result), never by the time limit: a run that hangs is killed
// after 30 s and shows as status 137.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/json_part.h"
#include "platform/http/test_server.h"

namespace {

using tolvex::http::testing::Peer;
using tolvex::http::testing::TestServer;

const std::string kRule = "────────────────────────────────────────────────────────────";
constexpr std::size_t kTiB = std::size_t{1} << 40;

std::string Head(int status, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// A chunked head: the body ends only with its last chunk.
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

std::string Chunk(const std::string& bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

const std::string kList = R"({"object":"list","data":[{"id":"m1"},{"id":"m2"}]})";
const std::string kAnswer =
    R"({"id":"c","object":"chat.completion","created":1,"model":"m1","choices":[{"index":0,)"
    R"("message":{"role":"assistant","content":"hello"},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";

bool IsModels(const std::string& request) { return request.rfind("GET /v1/models", 0) == 0; }

class HostileBodyTest : public ::testing::Test {
 protected:
  // tolvex-cli COMMAND -u URL -k test-key ARGS..., killed after 30 s.
  e2e::RunResult Run(const std::string& url, std::vector<std::string> args) {
    e2e::RunOptions opts;
    opts.args = {args.front(), "-u", url, "-k", "test-key"};
    opts.args.insert(opts.args.end(), args.begin() + 1, args.end());
    opts.timeout_seconds = 30;
    return e2e::Run(opts, home_.path());
  }

  e2e::TempDir home_;
};

TEST_F(HostileBodyTest, ModelListsPastTheirCapsFail) {
  struct Case {
    std::string name;
    std::string start;   // sent once after the head
    std::string repeat;  // then sent until the client goes
    std::string error;
  } cases[] = {
      {"more than 1 GiB", R"({"object":")", std::string(1 << 16, 'x'),
       "model list exceeds the limit of 1 GiB"},
      {"more than 2,000,000 entries", R"({"data":[{"id":"m"})", std::string(R"(,{"id":"m"})"),
       "model list exceeds the limit of 2000000 entries"},
  };
  for (const auto& c : cases) {
    TestServer server([&](Peer& peer) {
      if (peer.ReadRequest().empty()) return;
      std::string block;
      while (block.size() < (1 << 16)) block += c.repeat;
      if (peer.Send(Head(200, kTiB) + c.start)) peer.SendRepeated(block, kTiB);
    });
    const e2e::RunResult r = Run(server.Url(""), {"list", "-f", "names"});
    EXPECT_EQ(r.out, "获取模型列表失败: " + c.error + "\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

// An error body is kept up to its cap, 64 MiB, and printed as kept; the
// transfer ends there.
TEST_F(HostileBodyTest, EndlessErrorBodiesAreKeptUpToTheirCap) {
  TestServer server([&](Peer& peer) {
    if (peer.ReadRequest().empty()) return;
    if (peer.Send(Head(500, kTiB))) peer.SendRepeated(std::string(1 << 16, 'x'), kTiB);
  });
  const std::string kept(std::size_t{64} << 20, 'x');
  const e2e::RunResult list = Run(server.Url(""), {"list"});
  EXPECT_TRUE(list.out == "获取模型列表失败: API错误 500: " + kept + "\n") << list.out.size();
  EXPECT_EQ(list.status, 1);
  const e2e::RunResult call = Run(server.Url(""), {"call", "m1", "-m", "hi", "--json"});
  EXPECT_TRUE(call.out == "调用失败: API错误 500: " + kept + "\n") << call.out.size();
  EXPECT_EQ(call.status, 1);
}

TEST_F(HostileBodyTest, ChatAnswersPastTheirCapsFail) {
  TestServer server([&](Peer& peer) {
    const std::string request = peer.ReadRequest();
    if (request.empty()) return;
    if (IsModels(request)) {
      // Said to be the connection's last answer: the script ends after it, and a chat
      // sent on the closing connection would fail as reset instead of past its cap.
      std::string head = Head(200, kList.size());
      head.insert(head.size() - 2, "Connection: close\r\n");
      peer.Send(head + kList);
    } else if (request.find("\"stream\":true") == std::string::npos) {
      if (peer.Send(Head(200, kTiB) + R"({"choices":[{"message":{"content":")")) {
        peer.SendRepeated(std::string(1 << 16, 'a'), kTiB);
      }
    } else if (request.find("one-line") != std::string::npos) {
      if (peer.Send(kStreamHead + R"(data: {"choices":[{"delta":{"content":")")) {
        peer.SendRepeated(std::string(1 << 16, 'a'), kTiB);
      }
    } else {
      const std::string piece(1 << 16, 'a');
      const std::string event = R"(data: {"choices":[{"delta":{"content":")" + piece + "\"}}]}\n\n";
      if (peer.Send(kStreamHead)) peer.SendRepeated(event, kTiB);
    }
  });
  const std::string header = "模型: m1\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n";

  const e2e::RunResult whole = Run(server.Url(""), {"call", "m1", "-m", "hi", "--json"});
  EXPECT_EQ(whole.out, "调用失败: chat answer exceeds the limit of 16 MiB\n");
  EXPECT_EQ(whole.status, 1);

  const e2e::RunResult line = Run(server.Url("") + "/one-line", {"call", "m1", "-m", "hi"});
  EXPECT_EQ(line.out,
            header + "\n" + kRule + "\n调用失败: event line exceeds the limit of 16 MiB\n");
  EXPECT_EQ(line.status, 1);

  // Pieces up to the cap were shown as they came; the one past it is not.
  const e2e::RunResult stream = Run(server.Url(""), {"call", "m1", "-m", "hi"});
  const std::string shown(16 << 20, 'a');
  EXPECT_TRUE(stream.out == header + shown + "\n" + kRule +
                                "\n调用失败: chat answer exceeds the limit of 16 MiB\n")
      << stream.out.size();
  EXPECT_EQ(stream.status, 1);

  const e2e::RunResult all = Run(server.Url(""), {"call-all", "-m", "hi", "--json"});
  const nlohmann::json results = e2e::JsonPart(all.out);
  ASSERT_EQ(results.size(), 2u) << all.out.substr(0, 2000);
  for (const auto& r : results) {
    EXPECT_EQ(r["error"], "chat answer exceeds the limit of 16 MiB");
    EXPECT_FALSE(r["success"].get<bool>());
  }
  EXPECT_EQ(all.status, 0);
}

// A complete value ends the read: the body the server then leaves open is not
// waited for, and the client closes the connection.
TEST_F(HostileBodyTest, ACompleteValueEndsTheReadOfAnOpenBody) {
  std::atomic<int> closed_by_client{0};
  TestServer server([&](Peer& peer) {
    const std::string request = peer.ReadRequest();
    if (request.empty()) return;
    const std::string& value = IsModels(request) ? kList : kAnswer;
    // The value, in two pieces, in a chunked body that never ends.
    const std::size_t half = value.size() / 2;
    peer.Send(kChunkedHead + Chunk(value.substr(0, half)));
    peer.Send(Chunk(value.substr(half)));
    if (peer.AwaitClose()) ++closed_by_client;
  });

  const e2e::RunResult list = Run(server.Url(""), {"list", "-f", "names"});
  EXPECT_EQ(list.out, "m1\nm2\n");
  EXPECT_EQ(list.status, 0);

  const e2e::RunResult call = Run(server.Url(""), {"call", "m1", "-m", "hi", "--json"});
  EXPECT_EQ(call.status, 0) << call.out;
  EXPECT_NE(call.out.find("\"content\":\"hello\""), std::string::npos) << call.out;

  // Each model's call is a success whose latency is far below the deadline.
  const e2e::RunResult all = Run(server.Url(""), {"call-all", "-m", "hi", "--json", "-t", "20"});
  const nlohmann::json results = e2e::JsonPart(all.out);
  ASSERT_EQ(results.size(), 2u) << all.out;
  for (const auto& r : results) {
    EXPECT_TRUE(r["success"].get<bool>()) << r.dump();
    EXPECT_EQ(r["content"], "hello");
    EXPECT_LT(r["latency"].get<int64_t>(), int64_t{10'000'000'000}) << r.dump();
  }
  // list, call, and call-all's list and two calls. The programs have ended,
  // so every close has happened; the server's threads may still be on their
  // way to seeing the last ones.
  for (int i = 0; i < 1000 && closed_by_client.load() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(closed_by_client.load(), 5);
}

}  // namespace
