// Standard input that would not end: more than the prompt's 16 MiB ends the
// command with one red line before anything is sent; and under a tight
// memory limit a large prompt ends with a clear line and status 1, never
// with abort.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr char kTooLong[] = "错误: 从stdin读取的消息超过 16 MiB 上限\n";

class StdinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child stops reading long before the input ends: the rest of the
    // write meets a closed pipe, which must not end the test.
    previous_sigpipe_ = signal(SIGPIPE, SIG_IGN);
    gateway_ = std::make_unique<e2e::FakeGateway>(std::vector<std::string>{
        "--scenario", e2e::WriteScenario(home_, json({{"models", {"m1"}}}).dump())});
  }
  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input,
                     long long address_space = -1) {
    e2e::RunOptions opts;
    opts.args = args;
    opts.args.insert(opts.args.begin() + 1, {"-u", gateway_->url()});
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.stdin_kind = e2e::Stdin::kData;
    opts.stdin_data = input;
    opts.address_space_limit = address_space;
    opts.timeout_seconds = 60;
    return e2e::Run(opts, home_.path());
  }
  void TearDown() override { signal(SIGPIPE, previous_sigpipe_); }
  int ChatRequests() const { return json::parse(gateway_->Get("/_stats"))["chat_requests"]; }

  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
  sighandler_t previous_sigpipe_ = SIG_DFL;
};

TEST_F(StdinTest, MoreThanSixteenMebibytesEndsBeforeAnythingIsSent) {
  std::string lines;  // as `yes` writes them, a little past the limit
  while (lines.size() <= 16 * kMiB) lines += "y\n";
  const std::string one_line(16 * kMiB + 1, 'y');
  for (const std::string* input : std::vector<const std::string*>{&lines, &one_line}) {
    for (const std::string command : {"call", "call-all"}) {
      std::vector<std::string> args = {command};
      if (command == "call") args.push_back("m1");
      const e2e::RunResult r = Run(args, *input + std::string(4 * kMiB, 'z'));
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.out, kTooLong) << command;
      EXPECT_EQ(r.err, "") << command;
    }
  }
  EXPECT_EQ(ChatRequests(), 0);
}

TEST_F(StdinTest, ALargePromptAtTheLimitIsSentWhole) {
  const std::string prompt = std::string(16 * kMiB - 1, 'p') + "\n";
  const e2e::RunResult r = Run({"call", "m1", "--json"}, prompt);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 200) << r.err;
  EXPECT_EQ(ChatRequests(), 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under every address-space limit from the smallest the program starts with
// upwards, a 15 MiB prompt either goes through or ends with status 1 (the
// out-of-memory line, or a failure the command reports); never with a signal.
TEST_F(StdinTest, RunningOutOfMemoryEndsWithStatusOneNeverWithAbort) {
  e2e::RunOptions help;
  help.args = {"--help"};
  long long floor = 16 * kMiB;
  for (; floor < 1024 * static_cast<long long>(kMiB); floor += 8 * kMiB) {
    help.address_space_limit = floor;
    if (e2e::Run(help, home_.path()).status == 0) break;
  }
  const std::string prompt(15 * kMiB, 'p');
  int out_of_memory = 0;
  for (long long limit = floor; limit <= floor + 256 * static_cast<long long>(kMiB);
       limit += 16 * kMiB) {
    const e2e::RunResult r = Run({"call", "m1"}, prompt, limit);
    EXPECT_LE(r.status, 1) << "limit " << limit << ": " << r.err;
    if (r.err == "错误: 内存不足\n") ++out_of_memory;
  }
  EXPECT_GT(out_of_memory, 0) << "no limit was tight enough to be met";
}
#endif

}  // namespace
