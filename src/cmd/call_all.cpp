#include "cmd/call_all.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "cmd/base_url_hint.h"
#include "cmd/call_all_progress.h"
#include "cmd/commands.h"
#include "cmd/fanout.h"
#include "cmd/html_report.h"
#include "cmd/interrupt.h"
#include "cmd/junit.h"
#include "cmd/measure.h"
#include "cmd/measured_fanout.h"
#include "cmd/message.h"
#include "cmd/model_choice.h"
#include "cmd/record_formats.h"
#include "cmd/results.h"
#include "cmd/retry.h"
#include "cmd/settings.h"
#include "filter/filter.h"
#include "models/metadata.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"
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

constexpr char kNoMessage[] = "错误: 未提供消息内容";
constexpr char kNoWorkers[] = "错误: --workers 必须大于 0";

// Prints one red line as it is and gives the status that ends the run.
int Fail(std::string_view text) {
  term::ColorPrintf(term::Color::kRed, text);
  return 1;
}

// The listed models that pass the filters, in the gateway's order, each with
// its catalogue record under the listed ID; an ID listed twice is kept twice.
std::vector<models::ModelInfo> SelectTargets(const CallAllFlags& flags,
                                             const filter::Selection& selection,
                                             const std::vector<std::string>& ids) {
  const models::Metadata metadata = models::LoadMetadata();
  const filter::Options criteria{text::ToLower(flags.callAllProvider),
                                 text::ToLower(flags.callAllChannel), ""};
  std::vector<models::ModelInfo> targets;
  for (const std::string& id : ids) {
    models::ModelInfo info = metadata.GetModelInfo(id);
    info.ID = id;
    if (filter::Matches(info, criteria) && selection.Accepts(info)) {
      targets.push_back(std::move(info));
    }
  }
  return targets;
}

// The targets of the run from the gateway's list, or nothing once a failure
// to fetch the list has been printed. The list itself goes once the targets
// are chosen.
std::optional<std::vector<models::ModelInfo>> FetchTargets(const CallAllFlags& flags,
                                                           const filter::Selection& selection,
                                                           const client::Client& client,
                                                           std::string_view base_url) {
  // Only the IDs are kept of the entries, as they are read: whole entries
  // take three times the memory, and every page of it is faulted in.
  std::vector<std::string> ids;
  const client::ModelListSink sink{[&] { ids.clear(); },
                                   [&](client::ModelEntry&& e) {
                                     ids.push_back(std::move(e.ID));
                                     return Error::Ok();
                                   },
                                   /*keep_permission=*/false};
  ErrorOr<client::ModelListResponse> list = client.ListModels(sink);
  if (!list.ok()) {
    term::ColorPrintf(term::Color::kRed, "获取模型列表失败: %v",
                      term::Visible(list.error().message()));
    HintBaseURL(list.error(), base_url, client.ModelsURL());
    return std::nullopt;
  }
  if (!list.value().Data) ids.clear();  // a list without data has no models
  return SelectTargets(flags, selection, ids);
}

// Whether the records carry their failure class and warning: with any flag
// of the CI features (selection, gates, JUnit, retry), a record format, or
// the measurement mode. Otherwise they keep exactly their original members.
bool CarriesClasses(const CallAllFlags& flags) {
  const filter::SelectionFlags& s = flags.callAllSelection;
  return !s.Match.empty() || !s.Exclude.empty() || !s.Capabilities.empty() ||
         flags.callAllGates.any() || !flags.callAllJUnit.empty() || !flags.callAllFormat.empty() ||
         !flags.callAllRetryFailed.empty() || flags.measuring();
}

// The gates' lines, green or red (on standard error with on_stderr); the
// status they give the run.
int ReportGates(const Gates& gates, const std::vector<Result>& results, bool on_stderr) {
  if (gates.empty()) return 0;
  int status = 0;
  for (const GateLine& line : gates.Check(results)) {
    const term::Color color = line.held ? term::Color::kGreen : term::Color::kRed;
    if (on_stderr) {
      term::Err(term::Colorize(color, term::Visible(line.text)) + "\n");
    } else {
      term::ColorPrintf(color, "%s", term::Visible(line.text));
    }
    if (!line.held) status = 1;
  }
  return status;
}

void PrintRunHeader(const CallAllFlags& flags, std::size_t targets, bool on_stderr) {
  if (on_stderr) {
    const auto cyan = [](const std::string& s) {
      return term::Colorize(term::Color::kCyan, s) + "\n";
    };
    term::Err(
        cyan(std::string(term::kBannerLine)) +
        cyan(text::Sprintf("                   并发调用 %d 个模型", targets)) +
        cyan(std::string(term::kBannerLine)) +
        cyan(text::Sprintf("并发数: %d | 超时: %ds", flags.callAllWorkers, flags.callAllTimeout)) +
        "\n");
    return;
  }
  term::PrintFramedTitle(text::Sprintf("                   并发调用 %d 个模型", targets));
  term::ColorPrintf(term::Color::kCyan, "并发数: %d | 超时: %ds", flags.callAllWorkers,
                    flags.callAllTimeout);
  term::Out("\n");
  term::Flush();  // the header shows while the first calls are under way
}

}  // namespace

int runCallAll(const CallAllFlags& flags) {
  // Standard output carries records only, in this format, when one is given.
  RecordFormat format = RecordFormat::kNone;
  if (!flags.callAllFormat.empty()) {
    if (flags.callAllJSON) return Fail("错误: --format 不能与 --json 同时使用");
    if (!ParseRecordFormat(flags.callAllFormat, &format)) {
      term::ColorPrintf(term::Color::kRed, "错误: 未知的输出格式: %s (可选: ndjson, csv, markdown)",
                        term::Visible(flags.callAllFormat));
      return 1;
    }
  }
  const bool records_only = format != RecordFormat::kNone;
  std::optional<client::Config> cfg = GatewaySettings(kCallAllMissingKey);
  if (!cfg) return 1;
  ErrorOr<std::string> read = ReadMessage(flags.callAllMessage);
  if (!read.ok()) return Fail(read.error().message());
  const std::string message = std::move(read).value();
  if (message.empty()) return Fail(kNoMessage);
  // No slot could ever be taken; refused before the gateway is asked anything.
  if (flags.callAllWorkers <= 0) return Fail(kNoWorkers);
  const std::optional<filter::Selection> selection = CompileSelection(flags.callAllSelection);
  if (!selection) return 1;
  if (flags.callAllRepeat < 1) return Fail("错误: --repeat 必须大于 0");
  if (flags.callAllWarmup < 0) return Fail("错误: --warmup 不能小于 0");
  std::optional<MeasureSort> sort =
      flags.callAllStream ? MeasureSort::kTtft : MeasureSort::kLatency;
  if (!flags.callAllSort.empty()) {
    sort = ParseMeasureSort(flags.callAllSort);
    if (!sort) {
      term::ColorPrintf(term::Color::kRed,
                        "错误: 未知的排序方式: %s (可选: ttft, latency, tps, name)",
                        term::Visible(flags.callAllSort));
      return 1;
    }
  }
  ErrorOr<Gates> gates =
      Gates::Parse(flags.callAllGates, flags.callAllStream, flags.callAllRepeat > 1);
  if (!gates.ok()) return Fail("错误: " + gates.error().message());
  // A retry reads its file before anything is sent, and calls the models it
  // records as failed instead of the gateway's list.
  std::optional<RetrySource> retry;
  if (!flags.callAllRetryFailed.empty()) {
    retry = ReadRetrySource(flags.callAllRetryFailed);
    if (!retry) return 1;
  }
  const client::Client client = client::NewClient(*cfg);

  std::vector<Result> results;
  std::size_t streamed = 0;
  FanOutCancel cancel;
  std::optional<InterruptWatch> interrupt;
  {
    // Scoped so that the targets are gone before the report is built.
    const std::optional<std::vector<models::ModelInfo>> fetched =
        retry ? SelectTargets(flags, *selection, retry->failed)
              : FetchTargets(flags, *selection, client, cfg->BaseURL);
    if (!fetched) return 1;
    const std::vector<models::ModelInfo>& targets = *fetched;
    if (targets.empty()) {
      if (records_only) {
        term::Err(term::Colorize(term::Color::kYellow, "未找到匹配的模型") + "\n");
      } else {
        term::ColorPrintf(term::Color::kYellow, "未找到匹配的模型");
      }
      if (!flags.callAllJUnit.empty()) SaveJUnit(results, flags.callAllJUnit, records_only);
      return ReportGates(gates.value(), results, records_only);
    }
    // Known before the first call, so said now rather than only after the whole run.
    if (!flags.callAllSave.empty()) CheckSaveTarget(flags.callAllSave);
    if (!flags.callAllHTML.empty()) CheckHtmlTarget(flags.callAllHTML);
    PrintRunHeader(flags, targets.size(), records_only);
    interrupt.emplace([&cancel] { cancel.Cancel(); });
    // Made after the watch, so that its ticker thread blocks SIGINT too; gone
    // with this scope, which takes the status line off before any report.
    const std::unique_ptr<CallAllProgress> progress = NewCallAllProgress(
        targets.size() * static_cast<std::size_t>(flags.callAllRepeat), records_only);
    FanOutProgress* listener = progress.get();
    std::optional<RecordStream> stream;
    if (records_only) listener = &stream.emplace(progress.get(), format == RecordFormat::kNdjson);
    if (flags.measuring()) {
      const MeasurePlan plan{flags.callAllStream, flags.callAllRepeat, flags.callAllWarmup};
      results = MeasuredCall(client, targets, message, flags.callAllSystem, flags.callAllWorkers,
                             flags.callAllTimeout, plan, &cancel, listener);
    } else {
      results = concurrentCall(client, targets, message, flags.callAllSystem, flags.callAllWorkers,
                               flags.callAllTimeout, &cancel, listener);
    }
    // Targets that a stop signal kept from starting finish no call; their
    // records follow the streamed ones.
    streamed = stream ? stream->written() : 0;
  }
  // Made before the records lose their classes: the page always shows them.
  const std::string html = flags.callAllHTML.empty() ? std::string() : RunHtml(results);
  if (!CarriesClasses(flags)) {
    for (Result& r : results) {
      r.ErrorClass.reset();
      r.Warning.reset();
    }
  }
  switch (format) {
    case RecordFormat::kNdjson:
      for (std::size_t i = streamed; i < results.size(); ++i) term::Out(RecordLine(results[i]));
      break;
    case RecordFormat::kCsv:
      term::OutVisible(ResultsCSV(results));
      break;
    case RecordFormat::kMarkdown:
      term::OutVisible(ResultsMarkdown(results));
      break;
    case RecordFormat::kNone:
      if (flags.callAllJSON) {
        outputResultsJSON(results);
      } else {
        outputResultsTable(results);
        if (flags.measuring()) OutputMeasureReport(results, *sort);
      }
  }
  if (retry && SameFile(*retry, flags.callAllSave)) {
    SaveDocument(MergedJSON(*retry, results), flags.callAllSave, records_only);
  } else if (!flags.callAllSave.empty()) {
    saveResults(results, flags.callAllSave, records_only);
  }
  if (!flags.callAllHTML.empty()) SaveHtml(html, flags.callAllHTML, records_only);
  if (!flags.callAllJUnit.empty()) SaveJUnit(results, flags.callAllJUnit, records_only);
  const int gated = ReportGates(gates.value(), results, records_only);
  return interrupt->interrupted() ? interrupt->status() : gated;
}

std::unique_ptr<cli::Command> NewCallAllCmd() {
  auto callAllCmd = std::make_unique<cli::Command>("call-all", "并发调用所有模型", kCallAllLong);
  // Owned by the command through its body; positional words are ignored.
  auto flags = std::make_shared<CallAllFlags>();
  callAllCmd->run = [flags](cli::Command&, const std::vector<std::string>&) {
    return runCallAll(*flags);
  };
  // Each call in flight holds a connection.
  callAllCmd->connections = [flags] { return flags->callAllWorkers; };
  cli::FlagSet& f = callAllCmd->LocalFlags();
  CallAllFlags& v = *flags;
  f.String("provider", 'p', v.callAllProvider, "按供应商过滤", &v.callAllProvider);
  f.String("channel", 'c', v.callAllChannel, "按渠道过滤", &v.callAllChannel);
  f.Int64("workers", 'w', v.callAllWorkers, "并发 worker 数量", &v.callAllWorkers);
  f.Int64("timeout", 't', v.callAllTimeout, "每个模型超时时间(秒)", &v.callAllTimeout);
  f.String("message", 'm', v.callAllMessage, "用户消息", &v.callAllMessage);
  f.String("system", 's', v.callAllSystem, "系统提示词", &v.callAllSystem);
  f.Bool("json", '\0', v.callAllJSON, "以JSON格式输出", &v.callAllJSON);
  f.String("save", '\0', v.callAllSave, "保存结果到文件", &v.callAllSave);
  f.String("format", '\0', v.callAllFormat, "只在标准输出输出记录: ndjson, csv 或 markdown",
           &v.callAllFormat);
  f.String("html", '\0', v.callAllHTML, "生成HTML报告到文件", &v.callAllHTML);
  AddSelectionFlags(*callAllCmd, &v.callAllSelection);
  GateFlags& g = v.callAllGates;
  f.String("max-latency", '\0', "",
           "每个成功调用的最大延迟 (如 30s, 1500ms, --repeat 时为每个模型的 p90)，超过则运行失败",
           &g.MaxLatency);
  f.String("max-ttft", '\0', "",
           "每个成功调用的最大首 token 时间 (需要 --stream, --repeat 时为每个模型的 p90)",
           &g.MaxTtft);
  f.String("min-success", '\0', "", "至少成功的调用数 N 或比例 N%，不足则运行失败", &g.MinSuccess);
  f.String("fail-on", '\0', "", "把带警告的成功调用也算作失败 (warning)", &g.FailOn);
  f.String("junit", '\0', "", "保存 JUnit XML 报告到文件", &v.callAllJUnit);
  f.Bool("stream", '\0', v.callAllStream, "流式调用并测量首 token 时间和输出速度",
         &v.callAllStream);
  f.Int64("repeat", '\0', v.callAllRepeat, "每个模型记录的调用次数", &v.callAllRepeat);
  f.Int64("warmup", '\0', v.callAllWarmup, "每个模型先做的预热调用次数 (不记录)", &v.callAllWarmup);
  f.String("sort", '\0', "",
           "性能指标的排序: ttft, latency, tps 或 name (默认 --stream 时 ttft, 否则 latency)",
           &v.callAllSort);
  f.String("retry-failed", '\0', "", "只重新调用结果文件中失败的模型 (--save 为同一文件时合并结果)",
           &v.callAllRetryFailed);
  return callAllCmd;
}

}  // namespace tolvex::cmd
