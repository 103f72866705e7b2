// Choosing models by ID pattern and capability tag, in list and call-all
// alike, combined with -p and -c; bad patterns and unknown tags are refused
// before any request.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

class ModelChoiceTest : public ::testing::Test {
 protected:
  e2e::RunResult Run(const std::string& command, const std::vector<std::string>& args) {
    e2e::RunOptions opts;
    opts.args = {command, "-u", gateway_.url(), "-k", "test-key"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }
  json Stats() const { return json::parse(gateway_.Get("/_stats")); }

  e2e::TempDir home_;
  e2e::FakeGateway gateway_;  // the default list: the catalogue and three IDs it lacks
};

// The same selection gives the same models, in the gateway's order, to list
// (names form) and to call-all (the models of its JSON, in completion order
// with one worker).
TEST_F(ModelChoiceTest, ListAndCallAllChooseAlike) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the chosen IDs, joined by spaces
  } cases[] = {
      {{"--match", "^MiniMax-M2\\.5"},
       "MiniMax-M2.5 MiniMax-M2.5-Tencent MiniMax-M2.5-ZD MiniMax-M2.5-VIP"},
      {{"--match", "M2\\.5-", "--exclude", "VIP|ZD"}, "MiniMax-M2.5-Tencent"},
      {{"--match", "^gpt-4o$"}, "gpt-4o"},
      {{"--capability", "vision", "-c", "gemini"},
       "gemini-2.5-flash gemini-2.0-flash gemini-1.5-pro"},
      {{"--capability", "vision", "--capability", "long-context"}, "gemini-1.5-pro"},
      {{"--capability", "chat,code", "-p", "qwen", "-c", "SCNet"},
       "Qwen3-Coder-480B-A35B-Instruct"},
      {{"--capability", "reasoning", "--exclude", "^(Pro|Qwen)"},
       "DeepSeek-R1-0528 moonshotai/Kimi-K2-Thinking"},
      {{"--match", "(?i)deepseek-r1", "-c", "siliconflow"},
       "Pro/deepseek-ai/DeepSeek-R1 deepseek-ai/DeepSeek-R1-Distill-Qwen-32B"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list_args = c.args;
    list_args.insert(list_args.end(), {"-f", "names"});
    const e2e::RunResult listed = Run("list", list_args);
    EXPECT_EQ(listed.status, 0) << Join(c.args);
    std::string names;
    for (char ch : listed.out) names += ch == '\n' ? ' ' : ch;
    if (!names.empty()) names.pop_back();
    EXPECT_EQ(names, c.want) << Join(c.args);

    std::vector<std::string> call_args = c.args;
    call_args.insert(call_args.end(), {"-m", "hi", "-w", "1", "--json"});
    const e2e::RunResult called = Run("call-all", call_args);
    EXPECT_EQ(called.status, 0) << Join(c.args);
    std::string models;
    for (const json& r : e2e::JsonPart(called.out)) {
      models += (models.empty() ? "" : " ") + r["model"].get<std::string>();
    }
    EXPECT_EQ(models, c.want) << Join(c.args) << "\n" << called.out;
  }
}

TEST_F(ModelChoiceTest, NothingChosenIsNoMatch) {
  EXPECT_EQ(Run("list", {"--match", "^nothing-like-this$"}).out, "未找到匹配的模型\n");
  const e2e::RunResult r =
      Run("call-all", {"--capability", "embedding", "-c", "gemini", "-m", "x"});
  EXPECT_EQ(r.out, "未找到匹配的模型\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Stats()["chat_requests"], 0);
}

// A bad pattern or an unknown tag: one red error, status 1, not even the
// model list asked for.
TEST_F(ModelChoiceTest, BadSelectionIsRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--match", "Qwen(3"}, "错误: --match 的正则表达式有误: 括号不匹配\n  Qwen(3\n       ^\n"},
      {{"--exclude", "*x"}, "错误: --exclude 的正则表达式有误: 语法错误\n  *x\n  ^\n"},
      {{"--match", "ok", "--exclude", "a{2"},
       "错误: --exclude 的正则表达式有误: 无效的重复次数\n  a{2\n    ^\n"},
      {{"--capability", "chat", "--capability", "Speed"},
       "错误: 未知的能力标签 \"Speed\" (可选: chat, reasoning, vision, code, long-context, "
       "embedding)\n"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"list", "call-all"}) {
      std::vector<std::string> args = c.args;
      if (command == "call-all") args.insert(args.end(), {"-m", "hi"});
      const e2e::RunResult r = Run(command, args);
      EXPECT_EQ(r.out, c.out) << command << " " << Join(c.args);
      EXPECT_EQ(r.err, "") << command << " " << Join(c.args);
      EXPECT_EQ(r.status, 1) << command << " " << Join(c.args);
    }
  }
  EXPECT_EQ(Stats()["requests"], 0);
}

}  // namespace
