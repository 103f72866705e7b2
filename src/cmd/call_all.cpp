#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "cmd/call_all_progress.h"
#include "cmd/commands.h"
#include "cmd/fanout.h"
#include "cmd/interrupt.h"
#include "cmd/message.h"
#include "cmd/results.h"
#include "cmd/settings.h"
#include "filter/filter.h"
#include "models/metadata.h"
#include "platform/io/descriptor_table.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"
#include "platform/text/unicode.h"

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

constexpr char kNoMessage[] = "错误: 未提供消息内容";
constexpr char kNoWorkers[] = "错误: --workers 必须大于 0";

// Ends the run with one red line, printed as it is.
[[noreturn]] void Fail(std::string_view text) {
  term::ColorPrintf(term::Color::kRed, text);
  term::Exit(1);
}

// The listed models that pass the filters, in the gateway's order, each with
// its catalogue record under the listed ID; an ID listed twice is kept twice.
std::vector<models::ModelInfo> SelectTargets(const client::ModelListResponse& list) {
  const models::Metadata metadata = models::LoadMetadata();
  const filter::Options criteria{text::ToLower(callAllProvider), text::ToLower(callAllChannel), ""};
  std::vector<models::ModelInfo> targets;
  if (!list.Data) return targets;
  for (const client::ModelEntry& entry : *list.Data) {
    models::ModelInfo info = metadata.GetModelInfo(entry.ID);
    info.ID = entry.ID;
    if (filter::Matches(info, criteria)) targets.push_back(std::move(info));
  }
  return targets;
}

// The targets of the run from the gateway's list; a failure to fetch the list
// ends the run. The list itself goes once the targets are chosen.
std::vector<models::ModelInfo> FetchTargets(const client::Client& client) {
  // Only the IDs are kept of the entries, as they are read.
  std::vector<client::ModelEntry> ids;
  const client::ModelListSink sink{[&] { ids.clear(); },
                                   [&](client::ModelEntry&& e) {
                                     ids.emplace_back().ID = std::move(e.ID);
                                     return ::tolvex::Error::Ok();
                                   },
                                   /*keep_permission=*/false};
  ::tolvex::Result<client::ModelListResponse> list = client.ListModels(sink);
  if (!list.ok()) {
    term::ColorPrintf(term::Color::kRed, "获取模型列表失败: %v",
                      term::Visible(list.error().message()));
    term::Exit(1);
  }
  if (list.value().Data) list.value().Data = std::move(ids);
  return SelectTargets(list.value());
}

void PrintRunHeader(std::size_t targets) {
  term::ColorPrintf(term::Color::kCyan, term::kBannerLine);
  term::ColorPrintf(term::Color::kCyan, "                   并发调用 %d 个模型", targets);
  term::ColorPrintf(term::Color::kCyan, term::kBannerLine);
  term::ColorPrintf(term::Color::kCyan, "并发数: %d | 超时: %ds", callAllWorkers, callAllTimeout);
  term::Out("\n");
  term::Flush();  // the header shows while the first calls are under way
}

// Positional words are accepted and ignored. Single calls that fail are part
// of the outcome; only the failures before the fan-out end the run with 1.
// A stop signal (Ctrl-C, SIGTERM, SIGHUP) during the fan-out or the output
// ends the run early but keeps what it has: the calls in flight are canceled,
// the rest are not made, the report or JSON and the save cover every target,
// and the status is 128 + the signal's number. A second Ctrl-C or SIGTERM
// ends the process at once (see InterruptWatch).
void runCallAll(cli::Command& /*cmd*/, const std::vector<std::string>& /*args*/) {
  client::Config cfg = GatewaySettings(kCallAllMissingKey);
  ::tolvex::Result<std::string> read = ReadMessage(callAllMessage);
  if (!read.ok()) Fail(read.error().message());
  const std::string message = std::move(read).value();
  if (message.empty()) Fail(kNoMessage);
  // No slot could ever be taken; refused before the gateway is asked anything.
  if (callAllWorkers <= 0) Fail(kNoWorkers);
  const client::Client client = client::NewClient(cfg);

  std::vector<Result> results;
  FanOutCancel cancel;
  std::optional<InterruptWatch> interrupt;
  {
    // Scoped so that the targets are gone before the report is built.
    const std::vector<models::ModelInfo> targets = FetchTargets(client);
    if (targets.empty()) {
      term::ColorPrintf(term::Color::kYellow, "未找到匹配的模型");
      return;
    }
    PrintRunHeader(targets.size());
    // Each slot holds a connection; sized while this is still the only thread.
    io::MakeRoomForConnections(
        std::min<std::size_t>(static_cast<std::size_t>(callAllWorkers), targets.size()));
    interrupt.emplace([&cancel] { cancel.Cancel(); });
    // Made after the watch, so that its ticker thread blocks SIGINT too; gone
    // with this scope, which takes the status line off before any report.
    const std::unique_ptr<CallAllProgress> progress = NewCallAllProgress(targets.size());
    results = concurrentCall(client, targets, message, callAllSystem, callAllWorkers,
                             callAllTimeout, &cancel, progress.get());
  }
  if (callAllJSON) {
    outputResultsJSON(results);
  } else {
    outputResultsTable(results);
  }
  if (!callAllSave.empty()) saveResults(results, callAllSave);
  if (interrupt->interrupted()) term::Exit(interrupt->status());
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
