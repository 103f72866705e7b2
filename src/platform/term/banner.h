#pragma once
// The banner line that frames the program's titles and report sections, and
// the one printer of a framed title.

#include <string_view>

namespace tolvex::term {

// U+2550 (BOX DRAWINGS DOUBLE HORIZONTAL) repeated 63 times, no line feed.
inline constexpr std::string_view kBannerLine =
    "═══════════════════════════════════════════════════════════════";

// Three cyan lines on standard output: `before` (line feeds, usually none)
// and a banner, the title as it is, a banner.
void PrintFramedTitle(std::string_view title, std::string_view before = {});

}  // namespace tolvex::term
