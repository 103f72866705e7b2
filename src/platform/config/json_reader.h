#pragma once
// Reading a JSON configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The object that makes up the whole of text, keys lower-cased at every
// level: objects become mappings, arrays lists; a number is an integer when
// written without fraction and exponent and within 64 bits, else a float.
// Fails on malformed JSON, on anything but white space after the object, on
// a top level that is not an object, and on nesting deeper than kMaxNesting.
ErrorOr<Map> ParseJson(std::string_view text);

}  // namespace tolvex::config
