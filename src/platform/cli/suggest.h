#pragma once
// "Did you mean this?" suggestions for a mistyped command word.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"

namespace tolvex::cli {

// The least number of single code point insertions, deletions and
// substitutions that turn a into b (exact comparison of code points).
std::size_t EditDistance(std::string_view a, std::string_view b);

// Names of the children of cmd worth suggesting for `typed`: available
// commands other than help whose lower-cased name is at most two edits from
// the lower-cased word or begins with it; in the order the children were added.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed);

// "\n\nDid you mean this?\n" and one "\tNAME\n" per suggestion; empty when
// there is none.
std::string SuggestionBlock(const Command& cmd, std::string_view typed);

}  // namespace tolvex::cli
