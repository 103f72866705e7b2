#pragma once
// Reading a Java properties configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The settings of a properties file, every value a text, keys lower-cased
// (a dotted key such as a.b stays one key). A line whose first non-blank
// character is '#' or '!' is a comment; an odd number of backslashes at the
// end of a line continues it on the next, whose leading blanks go. The key
// ends at the first unescaped '=', ':' or blank; blanks, then one '=' or
// ':', then blanks separate it from the value ("k=v", "k: v", "k v").
// Escapes: \t \n \r \f, \uXXXX (UTF-16, surrogate pairs joined, a lone
// surrogate as U+FFFD), and a backslash before any other character stands
// for that character. The text is taken as UTF-8. Fails, naming the line,
// on a \u escape without four hexadecimal digits.
ErrorOr<Map> ParseProperties(std::string_view text);

}  // namespace tolvex::config
