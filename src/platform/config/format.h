#pragma once
// The configuration file types and the reader that belongs to each.

#include <array>
#include <string>
#include <string_view>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// The supported types, which are also the extensions a search tries, in the
// order it tries them.
inline constexpr std::array<std::string_view, 12> kConfigTypes = {
    "json", "toml", "yaml",   "yml",    "properties", "props",
    "prop", "hcl",  "tfvars", "dotenv", "env",        "ini",
};

// True when type is one of kConfigTypes, compared case-sensitively.
bool IsSupportedType(std::string_view type);

// The text after the last dot of the final element of path; empty when that
// element has no dot or ends with one. "dir.d/conf" gives "", "a/b.yml" "yml".
std::string TypeFromPath(std::string_view path);

// text parsed by the reader of type: yaml and yml as YAML, json as JSON, toml
// as TOML, hcl and tfvars as HCL, ini as INI, properties, props and prop as
// Java properties, dotenv and env as dotenv. Fails for an unsupported type
// and with the reader's error.
ErrorOr<Map> ParseAs(std::string_view type, std::string_view text);

}  // namespace tolvex::config
