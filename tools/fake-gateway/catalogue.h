// The model IDs the fake gateway offers when no list is configured.
#pragma once

#include <string>
#include <vector>

namespace fake {

// The client's 67 built-in catalogue IDs in catalogue order, followed by a few
// IDs the catalogue does not know (to exercise the fallback lookup).
std::vector<std::string> DefaultModelIds();

// `count` generated IDs "gen-model-000001", "gen-model-000002", ...
std::vector<std::string> GeneratedModelIds(long long count);

}  // namespace fake
