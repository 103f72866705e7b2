#pragma once
// Provider and company detection. Internal to the models layer: other
// layers get detected values only through Metadata::GetModelInfo.

#include <string_view>
#include <vector>

namespace tolvex::models {

inline constexpr std::string_view kUnknown = "unknown";

// The provider key for a model ID. The ID is lower-cased by the simple
// Unicode mapping, then the keyword table is walked in its one fixed order
// (row by row, keywords in row order); the first keyword found anywhere in
// the ID decides. kUnknown when none occurs. Never yields "paddle", which
// has no keywords. The view refers to static storage.
std::string_view detectProvider(std::string_view id);

// The company name for a provider key, matched exactly (case-sensitive);
// kUnknown when the company table has no such key. Static storage.
std::string_view detectCompany(std::string_view provider);

// The keys of the company table in its order; the views refer to static storage.
std::vector<std::string_view> CompanyKeys();

}  // namespace tolvex::models
