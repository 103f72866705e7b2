/*
 * Prints a title in cyan between two banner lines; passed as formats without arguments, the pieces
 * are written literally, '%' included.
 */
#include "platform/term/banner.h"

#include <string>

#include "platform/term/color.h"

namespace tolvex::term {

void PrintFramedTitle(std::string_view title, std::string_view before) {
  if (before.empty()) {
    ColorPrintf(Color::kCyan, kBannerLine);
  } else {
    ColorPrintf(Color::kCyan, std::string(before) + std::string(kBannerLine));
  }
  ColorPrintf(Color::kCyan, title);
  ColorPrintf(Color::kCyan, kBannerLine);
}

}  // namespace tolvex::term
