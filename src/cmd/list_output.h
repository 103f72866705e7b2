#pragma once
// The four renderings of the `list` command: a grouped table (the default),
// indented JSON, a YAML-like listing and bare IDs. Everything goes to
// term::Out, buffered; the caller flushes (Execute does).
//
// A list of models is the filtered list of the command: it comes into being
// with its first element, so an empty vector stands for the absent list (the
// JSON form writes it as null). Only the table form uses colour.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/model_info.h"

namespace tolvex::cmd {

// Models grouped by one field (channel or provider) in list order. The keys
// and entries refer to the records of the grouped list, so a group map is only
// valid while that list is unchanged; std::map keeps the keys in byte order.
using ModelGroups = std::map<std::string_view, std::vector<const models::ModelInfo*>>;

// The models as an indented JSON array of objects with the members "id",
// "provider", "channel", "company", "description" and "capabilities" (an
// absent capability list as null), and a line feed; "null" and a line feed
// when the list is empty.
void outputJSON(const std::vector<models::ModelInfo>& models);

// Per model the lines "id: ", "provider: ", "channel: ", "company: " and
// "description: " with the raw field texts, then "capabilities:" and one
// "  - tag" line per tag when the model has any; models separated by "---".
// Nothing for an empty list.
void outputYAML(const std::vector<models::ModelInfo>& models);

// The names form: one line per model with its ID, control characters made
// visible. The lines are gathered as the IDs are added, so that the form needs
// no record per model; Write hands them to term::Out in pieces. Nothing for an
// empty list.
class NameLines {
 public:
  void Add(std::string_view id);
  void Clear() { text_.clear(); }
  void Write() const;

 private:
  std::string text_;
};

// The table form: banners and titles in cyan, the counts, the group summary
// (per channel when groupBy is exactly "channel", per provider for any other
// value), the bold header, then one row per model. Sorts filteredModels in
// place by channel, then ID (byte order). For an empty list only the yellow
// line that nothing matched.
void outputTable(std::vector<models::ModelInfo>& filteredModels, std::string_view groupBy);

// The group summaries of the table form: per channel (in byte order) a green
// heading with its model count, then per provider of that channel (in byte
// order) a line with the provider's count. printByProvider swaps the roles.
void printByChannel(const ModelGroups& byChannel);
void printByProvider(const ModelGroups& byProvider);

}  // namespace tolvex::cmd
