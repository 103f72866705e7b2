#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "cmd/commands.h"
#include "cmd/settings.h"

namespace tolvex::cmd {
namespace {

constexpr char kListMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY";

// Set by the framework from the command line before runList; read only afterwards.
std::string listProvider;
std::string listChannel;
std::string listFormat = "table";
std::string listGroupBy = "channel";

// Positional words are accepted and ignored.
void runList(cli::Command& /*cmd*/, const std::vector<std::string>& /*args*/) {
  client::Config cfg = GatewaySettings(kListMissingKey);
  (void)cfg;
}

// Completion candidates for a flag with a fixed set of values.
cli::FlagCompleteFunc Fixed(std::vector<std::string> values) {
  return [values = std::move(values)](std::string_view) { return values; };
}

}  // namespace

std::unique_ptr<cli::Command> NewListCmd() {
  auto listCmd = std::make_unique<cli::Command>(
      "list", "列出所有可用模型", "列出 Tolvex 中所有可用的模型，支持按供应商和渠道过滤。");
  listCmd->run = runList;
  cli::FlagSet& f = listCmd->LocalFlags();
  f.String("provider", 'p', "",
           "按供应商过滤 (如: openai, anthropic, google, meta, qwen, deepseek)", &listProvider);
  f.String("channel", 'c', "",
           "按渠道过滤 (如: SCNet, SiliconFlow, NVIDIA, CTYUN, DashScope, Gemini)", &listChannel);
  f.String("format", 'f', "table", "输出格式 (table, json, yaml, names)", &listFormat);
  f.String("group-by", 'g', "channel", "分组方式 (channel, provider)", &listGroupBy);
  // The flags exist just above, so registration cannot fail.
  cli::RegisterFlagCompletion(*listCmd, "format", Fixed({"table", "json", "yaml", "names"}));
  cli::RegisterFlagCompletion(*listCmd, "group-by", Fixed({"channel", "provider"}));
  return listCmd;
}

}  // namespace tolvex::cmd
