#pragma once
// Line handling shared by the line-based configuration readers.

#include <string_view>
#include <vector>

namespace tolvex::config {

// text without a leading UTF-8 byte order mark.
std::string_view StripBom(std::string_view text);

// The lines of text without their terminators; "\n", "\r\n" and a lone "\r"
// each end a line, and a final terminator starts no further line.
std::vector<std::string_view> SplitLines(std::string_view text);

// True for the blanks that surround keys and values: space, tab, form feed.
bool IsBlank(char c);

// s without leading and trailing blanks.
std::string_view TrimBlanks(std::string_view s);

}  // namespace tolvex::config
