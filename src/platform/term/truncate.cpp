/*
 * Shortens a text by a single byte-based cut, with the dots counted inside the limit.
 */
#include "platform/term/truncate.h"

namespace tolvex::term {

std::string truncate(std::string_view s, std::size_t maxLen) {
  if (s.size() <= maxLen) return std::string(s);
  if (maxLen < 3) return std::string(s.substr(0, maxLen));
  std::string out(s.substr(0, maxLen - 3));
  out += "...";
  return out;
}

}  // namespace tolvex::term
