#include "cmd/list.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.h"
#include "cmd/base_url_hint.h"
#include "cmd/commands.h"
#include "cmd/list_output.h"
#include "cmd/model_choice.h"
#include "cmd/settings.h"
#include "filter/filter.h"
#include "models/metadata.h"
#include "platform/error.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {
namespace {

constexpr char kListMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY";

// Completion candidates for a flag with a fixed set of values.
cli::FlagCompleteFunc Fixed(std::vector<std::string> values) {
  return [values = std::move(values)](std::string_view) { return values; };
}

}  // namespace

int runList(const ListFlags& flags) {
  std::optional<client::Config> cfg = GatewaySettings(kListMissingKey);
  if (!cfg) return 1;
  std::optional<filter::Selection> selection = CompileSelection(flags.listSelection);
  if (!selection) return 1;
  const client::Client c = client::NewClient(*cfg);
  const models::Metadata catalogue = models::LoadMetadata();
  const filter::Options opts{text::ToLower(flags.listProvider), text::ToLower(flags.listChannel),
                             ""};

  // Each entry is matched as soon as it is read and only the IDs that pass
  // stay in memory, never the list itself; their records are made once the
  // count is known, into a list of exactly that size. The names form needs no
  // records: its lines are gathered as the entries are read. For 100,000
  // models the records took 25-42 ms and 19.2 MB, more than the reading itself.
  const bool unfiltered = opts.Provider.empty() && opts.Channel.empty() && selection->empty();
  const bool namesOnly = flags.listFormat == "names";
  std::vector<std::string> matched;
  NameLines names;
  const client::ModelListSink sink{
      [&] {
        matched.clear();
        names.Clear();
      },
      [&](client::ModelEntry&& entry) {
        // Without criteria every record matches.
        if (!unfiltered) {
          const models::ModelInfo info = catalogue.GetModelInfo(entry.ID);
          if (!filter::Matches(info, opts) || !selection->Accepts(info)) return Error::Ok();
        }
        if (namesOnly) {
          names.Add(entry.ID);
        } else {
          matched.push_back(std::move(entry.ID));
        }
        return Error::Ok();
      },
      /*keep_permission=*/false};
  ErrorOr<client::ModelListResponse> resp = c.ListModels(sink);
  if (!resp.ok()) {
    term::ColorPrintf(term::Color::kRed, "获取模型列表失败: %v",
                      term::Visible(resp.error().message()));
    HintBaseURL(resp.error(), cfg->BaseURL, c.ModelsURL());
    return 1;
  }

  if (namesOnly) {
    names.Write();
    return 0;
  }

  std::vector<models::ModelInfo> filteredModels;
  filteredModels.reserve(matched.size());
  for (std::string& id : matched) {
    models::ModelInfo& info = filteredModels.emplace_back(catalogue.GetModelInfo(id));
    info.ID = std::move(id);
  }
  matched = {};

  if (flags.listFormat == "json") {
    outputJSON(filteredModels);
  } else if (flags.listFormat == "yaml") {
    outputYAML(filteredModels);
  } else {
    outputTable(filteredModels, flags.listGroupBy);
  }
  return 0;
}

std::unique_ptr<cli::Command> NewListCmd() {
  auto listCmd = std::make_unique<cli::Command>(
      "list", "列出所有可用模型", "列出 Tolvex 中所有可用的模型，支持按供应商和渠道过滤。");
  // Owned by the command through its body; positional words are ignored.
  auto flags = std::make_shared<ListFlags>();
  listCmd->run = [flags](cli::Command&, const std::vector<std::string>&) {
    return runList(*flags);
  };
  listCmd->heap_use = io::HeapUse::kLargeBlocks;  // a long list is built from large blocks
  cli::FlagSet& f = listCmd->LocalFlags();
  ListFlags& v = *flags;
  f.String("provider", 'p', v.listProvider,
           "按供应商过滤 (如: openai, anthropic, google, meta, qwen, deepseek)", &v.listProvider);
  f.String("channel", 'c', v.listChannel,
           "按渠道过滤 (如: SCNet, SiliconFlow, NVIDIA, CTYUN, DashScope, Gemini)", &v.listChannel);
  f.String("format", 'f', v.listFormat, "输出格式 (table, json, yaml, names)", &v.listFormat);
  f.String("group-by", 'g', v.listGroupBy, "分组方式 (channel, provider)", &v.listGroupBy);
  AddSelectionFlags(*listCmd, &v.listSelection);
  // The flags exist just above, so registration cannot fail.
  cli::RegisterFlagCompletion(*listCmd, "format", Fixed({"table", "json", "yaml", "names"}));
  cli::RegisterFlagCompletion(*listCmd, "group-by", Fixed({"channel", "provider"}));
  return listCmd;
}

}  // namespace tolvex::cmd
