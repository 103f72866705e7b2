#pragma once
// The filter that the commands apply to catalogue records.

#include <string>

#include "models/model_info.h"

namespace tolvex::filter {

// Filter criteria; an empty member places no constraint.
struct Options {
  std::string Provider;
  std::string Channel;
  std::string Company;
};

// True when every non-empty criterion of opts equals the same member of
// model as a whole string under Unicode simple case folding ("QWEN" matches
// "qwen"; "qwe" does not). Checks Provider, then Channel, then Company,
// stopping at the first mismatch.
bool Matches(const models::ModelInfo& model, const Options& opts);

}  // namespace tolvex::filter
