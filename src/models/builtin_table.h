#pragma once
// The built-in model table: one list of records per upstream channel.

#include <string_view>
#include <vector>

#include "models/model_info.h"

namespace tolvex::models {

struct ChannelTable {
  std::string_view Channel;     // the channel's name, static storage
  std::vector<ModelInfo> Rows;  // Channel left empty; add() sets it
};

// The six channel tables in insertion order: SCNet, SiliconFlow, NVIDIA,
// CTYUN, DashScope, Gemini; 67 rows with distinct IDs. Every row names its
// provider and company; only CTYUN rows carry a description, and they alone
// have no capabilities. Builds fresh lists on every call.
std::vector<ChannelTable> BuiltinTables();

}  // namespace tolvex::models
