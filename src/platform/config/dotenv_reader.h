#pragma once
// Reading a dotenv configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The settings of a dotenv file: lines NAME=value, optionally preceded by
// "export ", every value a text, names lower-cased. Blank lines and lines
// starting with '#' are comments. An unquoted value runs to the end of the
// line, blanks around it removed, a '#' after a blank starting a comment. A
// value in single quotes is literal; one in double quotes has \n \r \t \"
// \\ \$ unescaped (other backslashes stay); both may span lines, and only
// blanks and a comment may follow the closing quote. References like $NAME
// are not expanded. Fails, naming the line, on a line without '=', a name
// that is empty or holds a blank, an unclosed quote, and text after a
// closing quote.
ErrorOr<Map> ParseDotenv(std::string_view text);

}  // namespace tolvex::config
