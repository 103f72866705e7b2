#include "platform/config/format.h"

#include <algorithm>

#include "platform/config/dotenv_reader.h"
#include "platform/config/hcl_reader.h"
#include "platform/config/ini_reader.h"
#include "platform/config/json_reader.h"
#include "platform/config/properties_reader.h"
#include "platform/config/toml_reader.h"
#include "platform/config/yaml_reader.h"

namespace tolvex::config {

bool IsSupportedType(std::string_view type) {
  return std::find(kConfigTypes.begin(), kConfigTypes.end(), type) != kConfigTypes.end();
}

std::string TypeFromPath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(base.substr(dot + 1));
}

ErrorOr<Map> ParseAs(std::string_view type, std::string_view text) {
  if (type == "yaml" || type == "yml") return ParseYaml(text);
  if (type == "json") return ParseJson(text);
  if (type == "toml") return ParseToml(text);
  if (type == "hcl" || type == "tfvars") return ParseHcl(text);
  if (type == "ini") return ParseIni(text);
  if (type == "properties" || type == "props" || type == "prop") return ParseProperties(text);
  if (type == "dotenv" || type == "env") return ParseDotenv(text);
  return Error::Invalid("unsupported configuration type \"" + std::string(type) + "\"");
}

}  // namespace tolvex::config
