#pragma once
// Text from outside (model IDs, answers, error bodies) placed into markup
// that a browser or a Markdown renderer reads, so that it shows as the text
// it is and makes no element, link or formatting of its own.

#include <string>
#include <string_view>

namespace tolvex::text {

// s for HTML text and attribute values: & < > " ' as character references.
// Every other byte stays as it is.
std::string EscapeHtml(std::string_view s);

// s for one cell of a Markdown table: & < > as character references (a
// renderer would take them as HTML), a backslash before \ ` * _ [ ] | ~ # so
// that they neither format nor end the cell, and each line break as a space.
std::string EscapeMarkdownCell(std::string_view s);

}  // namespace tolvex::text
