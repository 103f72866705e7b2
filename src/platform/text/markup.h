#pragma once
// Text from outside (model IDs, answers, error bodies) placed into markup
// that a browser or a Markdown renderer reads, so that it shows as the text
// it is and makes no element, link or formatting of its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::text {

// s for HTML text and attribute values: & < > " ' as character references;
// each byte that is not valid UTF-8, and each control character other than
// tab, line feed and carriage return, as U+FFFD, so that the page is valid
// UTF-8 whatever the gateway sent. Everything else stays as it is.
std::string EscapeHtml(std::string_view s);

// The longest start of s of at most max_bytes bytes that ends on a
// character boundary (a cut never splits a UTF-8 sequence).
std::string_view CutAtCharBoundary(std::string_view s, std::size_t max_bytes);

// s for one cell of a Markdown table: & < > as character references (a
// renderer would take them as HTML), a backslash before \ ` * _ [ ] | ~ # so
// that they neither format nor end the cell, and each line break as a space.
std::string EscapeMarkdownCell(std::string_view s);

}  // namespace tolvex::text
