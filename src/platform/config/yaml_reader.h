#pragma once
// Reading a YAML configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The mapping at the top of the one YAML document in text, keys lower-cased
// at every level. Plain scalars are resolved by the YAML 1.2 core schema
// (true/True/TRUE and false/False/FALSE, null/Null/NULL/~/empty, decimal,
// 0o octal and 0x hexadecimal integers, floats with .inf and .nan); "yes",
// "on" and the like stay text. Quoted and block scalars, and scalars with a
// tag that is not one of !!null, !!bool, !!int, !!float, are text; a scalar
// tagged !!bool, !!int, !!float or !!null must have that form. Text without a
// document is the empty mapping. Fails on a syntax error, on more than one
// document, on a top level that is not a mapping, on a mapping key that is
// not a scalar, and on nesting deeper than kMaxNesting. An alias expands to a
// copy of its anchor's value; input that would expand to more than 100,000
// values fails.
ErrorOr<Map> ParseYaml(std::string_view text);

}  // namespace tolvex::config
