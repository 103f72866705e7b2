#pragma once
// Reading an HCL (or .tfvars) configuration file.

#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The top-level attributes of an HCL file, one "name = value" per line, names
// lower-cased. Names are identifiers (a letter or '_', then letters, digits,
// '_' and '-'). Values are literals: strings in double quotes (escapes \n \r
// \t \" \\ \uNNNN \UNNNNNNNN; "$${" and "%%{" stand for "${" and "%{"),
// numbers (an optional '-', digits, fraction, exponent), true, false, null,
// lists [a, b] and objects { key = value } of literals (keys identifiers or
// strings, '=' or ':', separated by commas or line breaks). Comments are '#'
// and "//" to the end of the line and "/* ... */". A later attribute of the
// same name replaces an earlier one. Everything else fails, naming the line:
// blocks, variables, function calls, operators, template interpolation
// ("${...}", "%{...}"), heredocs, and nesting deeper than kMaxNesting.
ErrorOr<Map> ParseHcl(std::string_view text);

}  // namespace tolvex::config
