#pragma once
// One catalogue record: what the program knows about a model ID. A plain
// value, copied freely.

#include <optional>
#include <string>
#include <vector>

namespace tolvex::models {

struct ModelInfo {
  std::string ID;           // as the gateway names it; compared byte for byte
  std::string Provider;     // lower-case provider key, or "unknown"
  std::string Channel;      // upstream channel name, or "unknown"
  std::string Company;      // display name of the company, or "unknown"
  std::string Description;  // readable name for opaque IDs; usually empty
  // Capability tags in table order. Absent (not empty) when the catalogue
  // has none for the model; a present list is never empty.
  std::optional<std::vector<std::string>> Capabilities;

  bool operator==(const ModelInfo&) const = default;
};

}  // namespace tolvex::models
