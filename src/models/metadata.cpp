/*
 * Fills a hash map from the built-in channel tables and answers lookups from it, falling back to
 * keyword detection for an ID the map lacks. The listing functions read the tables afresh instead
 * of the map, whose iteration order is unspecified.
 */
#include "models/metadata.h"

#include <utility>

#include "models/builtin_table.h"
#include "models/detect.h"

namespace tolvex::models {

ModelInfo Metadata::GetModelInfo(std::string_view id) const {
  if (auto it = models.find(id); it != models.end()) return it->second;
  ModelInfo fallback;
  fallback.ID = std::string(id);
  fallback.Provider = std::string(detectProvider(id));
  // Not the company table: an unlisted model's company is not guessed.
  fallback.Channel = std::string(kUnknown);
  fallback.Company = std::string(kUnknown);
  return fallback;
}

void Metadata::add(std::string_view channel, std::vector<ModelInfo> list) {
  for (ModelInfo& record : list) {
    record.Channel = std::string(channel);
    // Provider must be settled before the company, which is derived from it.
    if (record.Provider.empty()) record.Provider = std::string(detectProvider(record.ID));
    if (record.Company.empty()) record.Company = std::string(detectCompany(record.Provider));
    // The key is copied first because the record, ID included, is moved in the same call.
    std::string key = record.ID;
    models.insert_or_assign(std::move(key), std::move(record));
  }
}

Metadata LoadMetadata() {
  Metadata catalogue;
  // The loop variable is a non-const reference so that the rows can be moved out of the temporary
  // tables.
  for (ChannelTable& table : BuiltinTables()) catalogue.add(table.Channel, std::move(table.Rows));
  return catalogue;
}

std::vector<std::string> BuiltinIDs() {
  std::vector<std::string> ids;
  for (const ChannelTable& table : BuiltinTables()) {
    for (const ModelInfo& row : table.Rows) ids.push_back(row.ID);
  }
  return ids;
}

std::vector<std::string> BuiltinChannels() {
  std::vector<std::string> channels;
  for (const ChannelTable& table : BuiltinTables()) channels.emplace_back(table.Channel);
  return channels;
}

std::vector<std::string> ProviderKeys() {
  std::vector<std::string> keys;
  for (std::string_view key : CompanyKeys()) keys.emplace_back(key);
  return keys;
}

}  // namespace tolvex::models
