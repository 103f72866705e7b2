#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "cmd/commands.h"
#include "cmd/settings.h"

namespace tolvex::cmd {
namespace {

constexpr char kCallLong[] =
    "调用指定的AI模型进行对话。\n"
    "\n"
    "示例:\n"
    "  tolvex-cli call gpt-4\n"
    "  tolvex-cli call claude-3-opus -m \"你好\"\n"
    "  echo \"解释Go语言\" | tolvex-cli call deepseek-coder";

constexpr char kCallMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY";

// Set by the framework from the command line before runCall; read only afterwards.
std::string callMessage;
std::string callSystem;
std::int64_t callMaxTokens = 2048;
double callTemperature = 0.7;
bool callStream = true;
bool callJSON = false;

// args holds exactly one word, the model ID (checked by the framework).
void runCall(cli::Command& /*cmd*/, const std::vector<std::string>& /*args*/) {
  client::Config cfg = GatewaySettings(kCallMissingKey);
  (void)cfg;
}

}  // namespace

std::unique_ptr<cli::Command> NewCallCmd() {
  auto callCmd = std::make_unique<cli::Command>("call [model]", "调用单个模型", kCallLong);
  callCmd->args_check = cli::ExactArgs(1);
  callCmd->run = runCall;
  cli::FlagSet& f = callCmd->LocalFlags();
  f.String("message", 'm', "", "用户消息 (默认从stdin读取)", &callMessage);
  f.String("system", 's', "", "系统提示词", &callSystem);
  f.Int64("max-tokens", 't', 2048, "最大生成token数", &callMaxTokens);
  f.Float64("temperature", 'T', 0.7, "温度参数 (0-2)", &callTemperature);
  f.Bool("stream", '\0', true, "使用流式输出", &callStream);
  f.Bool("json", '\0', false, "以JSON格式输出", &callJSON);
  return callCmd;
}

}  // namespace tolvex::cmd
