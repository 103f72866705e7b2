#pragma once
// Reading a TOML configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The root table of the TOML document in text, keys lower-cased at every
// level: tables and inline tables become mappings, arrays lists, and
// strings, integers, floats and booleans keep their kind; dates and times
// become their TOML text (1979-05-27T07:32:00Z). Fails on any syntax error,
// with the line and column in the message.
ErrorOr<Map> ParseToml(std::string_view text);

}  // namespace tolvex::config
