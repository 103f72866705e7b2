#pragma once
// Quoting of texts for error messages: double quotes with backslash escapes.

#include <string>
#include <string_view>

namespace tolvex::text {

// s in double quotes: the quote and backslash escaped by a backslash,
// \a \b \f \n \r \t \v for those controls, other non-printable code points
// as \xNN (below U+0080), \uNNNN or \UNNNNNNNN (lower-case hex), each
// invalid UTF-8 byte as \xNN; printable code points (letters, marks,
// numbers, punctuation, symbols and the ASCII space) as they are.
std::string Quote(std::string_view s);

// s in back quotes when it holds no back quote, no control character other
// than tab, no U+FEFF and only valid UTF-8; otherwise Quote(s).
std::string BackquoteOrQuote(std::string_view s);

}  // namespace tolvex::text
