#pragma once
// Shortening of texts for table cells and one-line excerpts.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::term {

// s unchanged when it is at most maxLen bytes long; otherwise its first
// maxLen-3 bytes followed by "..." (maxLen bytes in all). Lengths count bytes,
// so a cut may fall inside a multi-byte character. For maxLen < 3 there is no
// room for the dots: the first maxLen bytes alone.
std::string truncate(std::string_view s, std::size_t maxLen);

}  // namespace tolvex::term
