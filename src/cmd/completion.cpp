#include "cmd/completion.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "cmd/settings.h"
#include "models/metadata.h"

namespace tolvex::cmd {
namespace {

constexpr std::string_view kUnknown = "unknown";

// id, with "\tchannel · company" when the catalogue knows it.
std::string Described(const models::Metadata& catalogue, const std::string& id) {
  const models::ModelInfo info = catalogue.GetModelInfo(id);
  if (info.Channel == kUnknown) return id;
  return id + "\t" + info.Channel + " · " + info.Company;
}

// The gateway's IDs; nullopt when it cannot give them.
std::optional<std::vector<std::string>> GatewayIDs(client::Config cfg) {
  if (cfg.APIKey.empty()) return std::nullopt;
  cfg.Timeout = kCompletionTimeoutSeconds;
  const client::Client c = client::NewClient(cfg);
  ErrorOr<client::ModelListResponse> resp = c.ListModels();
  if (!resp.ok()) return std::nullopt;
  std::vector<std::string> ids;
  if (!resp.value().Data) return ids;
  std::unordered_set<std::string_view> seen;
  for (const client::ModelEntry& entry : *resp.value().Data) {
    if (seen.insert(entry.ID).second) ids.push_back(entry.ID);
  }
  return ids;
}

std::vector<std::string> WithUnknown(std::vector<std::string> values) {
  values.emplace_back(kUnknown);
  return values;
}

// Candidates for call's one positional word; none once it has been typed.
std::vector<std::string> CompleteModel(cli::Command&, const std::vector<std::string>& args,
                                       std::string_view) {
  if (!args.empty()) return {};
  return ModelIDCandidates(
      client::Config{Settings().GetString("base-url"), Settings().GetString("api-key"), 0});
}

// The filter flags of one command, when it exists.
void RegisterFilterFlags(cli::Command& root, std::string_view name) {
  cli::Command* cmd = root.FindChild(name);
  if (cmd == nullptr) return;
  // A missing flag is skipped, as documented; the error says no more than that.
  (void)cli::RegisterFlagCompletion(*cmd, "provider",
                                    [](std::string_view) { return ProviderCandidates(); });
  (void)cli::RegisterFlagCompletion(*cmd, "channel",
                                    [](std::string_view) { return ChannelCandidates(); });
}

// The words the --format flag of one command takes, when it has one.
void RegisterFormatWords(cli::Command& root, std::string_view name,
                         std::vector<std::string> words) {
  cli::Command* cmd = root.FindChild(name);
  if (cmd == nullptr) return;
  (void)cli::RegisterFlagCompletion(*cmd, "format", [words](std::string_view) { return words; });
}

}  // namespace

std::vector<std::string> ModelIDCandidates(client::Config cfg) {
  std::optional<std::vector<std::string>> listed = GatewayIDs(std::move(cfg));
  std::vector<std::string> ids = listed ? std::move(*listed) : models::BuiltinIDs();
  const models::Metadata catalogue = models::LoadMetadata();
  for (std::string& id : ids) id = Described(catalogue, id);
  return ids;
}

std::vector<std::string> ProviderCandidates() { return WithUnknown(models::ProviderKeys()); }

std::vector<std::string> ChannelCandidates() { return WithUnknown(models::BuiltinChannels()); }

void RegisterCompletions(cli::Command& root) {
  if (cli::Command* call = root.FindChild("call")) call->complete_args = CompleteModel;
  RegisterFilterFlags(root, "list");
  RegisterFilterFlags(root, "call-all");
  RegisterFormatWords(root, "call-all", {"ndjson", "csv", "markdown"});
  RegisterFormatWords(root, "compare", {"markdown"});
}

}  // namespace tolvex::cmd
