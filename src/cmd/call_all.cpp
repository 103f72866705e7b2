#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "cmd/commands.h"
#include "cmd/settings.h"

namespace tolvex::cmd {
namespace {

constexpr char kCallAllLong[] =
    "并发调用多个模型，支持按供应商和渠道过滤。\n"
    "\n"
    "示例:\n"
    "  tolvex-cli call-all -p openai           # 只调用OpenAI模型\n"
    "  tolvex-cli call-all -c SiliconFlow      # 只调用SiliconFlow渠道\n"
    "  tolvex-cli call-all -w 5                # 5个并发 worker\n"
    "  echo \"解释Docker\" | tolvex-cli call-all";

constexpr char kCallAllMissingKey[] = "错误: 未设置 API Key";

// Set by the framework from the command line before runCallAll; read only afterwards.
std::string callAllProvider;
std::string callAllChannel;
std::int64_t callAllWorkers = 10;
std::int64_t callAllTimeout = 60;
std::string callAllMessage;
std::string callAllSystem;
bool callAllJSON = false;
std::string callAllSave;

// Positional words are accepted and ignored.
void runCallAll(cli::Command& /*cmd*/, const std::vector<std::string>& /*args*/) {
  client::Config cfg = GatewaySettings(kCallAllMissingKey);
  (void)cfg;
}

}  // namespace

std::unique_ptr<cli::Command> NewCallAllCmd() {
  auto callAllCmd = std::make_unique<cli::Command>("call-all", "并发调用所有模型", kCallAllLong);
  callAllCmd->run = runCallAll;
  cli::FlagSet& f = callAllCmd->LocalFlags();
  f.String("provider", 'p', "", "按供应商过滤", &callAllProvider);
  f.String("channel", 'c', "", "按渠道过滤", &callAllChannel);
  f.Int64("workers", 'w', 10, "并发 worker 数量", &callAllWorkers);
  f.Int64("timeout", 't', 60, "每个模型超时时间(秒)", &callAllTimeout);
  f.String("message", 'm', "", "用户消息", &callAllMessage);
  f.String("system", 's', "", "系统提示词", &callAllSystem);
  f.Bool("json", '\0', false, "以JSON格式输出", &callAllJSON);
  f.String("save", '\0', "", "保存结果到文件", &callAllSave);
  return callAllCmd;
}

}  // namespace tolvex::cmd
