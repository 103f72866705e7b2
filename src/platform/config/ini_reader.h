#pragma once
// Reading an INI configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The settings of an INI file. Lines are "key = value" or "key: value" (the
// first '=' or ':' separates; blanks around key and value go); keys before
// any "[section]" line are top-level, later ones belong to a mapping under
// the section name (a section named twice is one section). Every value is a
// text. A value in double quotes loses them and has \" \\ \n \t \r
// unescaped; one in single quotes loses them and is taken literally; after a
// closing quote only blanks and a comment may follow. In an unquoted value a
// ';' or '#' after a blank starts a comment. Lines that are empty or begin
// with ';' or '#' are comments. Keys and section names are lower-cased.
// Fails, naming the line, on a line without separator, an empty key or
// section name, an unclosed section header or quote, text after a closing
// quote, and a section named like a top-level key.
ErrorOr<Map> ParseIni(std::string_view text);

}  // namespace tolvex::config
