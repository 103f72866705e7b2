#pragma once
// The banner line that frames the program's titles and report sections.

#include <string_view>

namespace tolvex::term {

// U+2550 (BOX DRAWINGS DOUBLE HORIZONTAL) repeated 63 times, no line feed.
inline constexpr std::string_view kBannerLine =
    "═══════════════════════════════════════════════════════════════";

}  // namespace tolvex::term
