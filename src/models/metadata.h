#pragma once
// The model catalogue: built-in knowledge of the gateway's models, looked up
// by exact ID with a detected fallback for IDs it lacks.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/model_info.h"

namespace tolvex::models {

class Metadata {
 public:
  // A copy of the record stored under exactly this ID (byte for byte, case
  // included). For any other ID a fallback record: the ID unchanged, the
  // provider detectProvider gives, channel and company "unknown", empty
  // description, no capabilities. Never fails; safe to call from several
  // threads at once since the catalogue is never changed after LoadMetadata.
  ModelInfo GetModelInfo(std::string_view id) const;

 private:
  friend Metadata LoadMetadata();
  friend class MetadataTestPeer;  // unit tests drive add() on an empty catalogue

  Metadata() = default;

  // Stores each record of list, in order, with Channel set to channel and an
  // empty Provider or Company filled by detection. A record replaces any
  // earlier one under the same ID.
  void add(std::string_view channel, std::vector<ModelInfo> list);

  // Hashes string_view so that lookups by view need no key string.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, ModelInfo, IdHash, std::equal_to<>> models;
};

// A new catalogue holding the 67 built-in records of the six channels.
// Each call builds its own, independent of every other.
Metadata LoadMetadata();

// The catalogue's vocabulary, for offering values to the user (shell
// completion); lookups never need it. BuiltinIDs: the 67 IDs of the built-in
// table in insertion order. BuiltinChannels: the six channel names in
// insertion order. ProviderKeys: every provider key a record can carry other
// than "unknown", i.e. the company table's keys in its order (each key that
// detection yields, and "paddle").
std::vector<std::string> BuiltinIDs();
std::vector<std::string> BuiltinChannels();
std::vector<std::string> ProviderKeys();

}  // namespace tolvex::models
