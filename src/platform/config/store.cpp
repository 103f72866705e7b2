/*
 * Resolves each setting at the moment it is asked for, by going through flag, environment, file
 * and flag default in that order. Flags and environment variables are consulted anew on each Get,
 * whereas the file layer is filled by a single read whose outcome is kept. The setters that choose
 * the file therefore have to run before ReadInConfig. Binding and lookup both lower-case the key,
 * which is what lets the maps and the file values be searched with the same string.
 */
#include "platform/config/store.h"

#include <algorithm>
#include <cstdlib>

#include "platform/config/config_file.h"
#include "platform/config/format.h"
#include "platform/config/path.h"
#include "platform/text/unicode.h"

namespace tolvex::config {

void Store::SetConfigFile(std::string path) { config_file_ = std::move(path); }

// Expansion comes first: "$HOME/conf" does not begin with a separator, so AbsPath would take it
// for a relative path and join it to the working directory.
void Store::AddConfigPath(std::string dir) { config_dirs_.push_back(AbsPath(ExpandEnv(dir))); }

void Store::SetConfigName(std::string base) { config_name_ = std::move(base); }

void Store::SetConfigType(std::string type) { config_type_ = std::move(type); }

void Store::SetEnvPrefix(std::string prefix) { env_prefix_ = std::move(prefix); }

void Store::AutomaticEnv() { automatic_env_ = true; }

void Store::BindEnv(std::string key, std::string env_name) {
  env_names_[text::ToLower(key)] = std::move(env_name);
}

void Store::BindFlag(std::string key, std::function<FlagState()> flag) {
  flags_[text::ToLower(key)] = std::move(flag);
}

Error Store::ReadInConfig() {
  // A failure is kept like a success, so a second call does not try the file again.
  if (!read_result_) read_result_ = Read();
  return *read_result_;
}

Error Store::Read() {
  std::string type;
  if (!config_file_.empty()) {
    // Set before the type check and the read, so ConfigFileUsed names the file even when one of
    // them fails.
    file_used_ = config_file_;
    type = TypeFromPath(config_file_);
  } else {
    file_used_ = FindConfigFile(config_dirs_, config_name_);
    if (file_used_.empty()) {
      return Error::Invalid("configuration file \"" + config_name_ + "\" not found");
    }
    type = config_type_.empty() ? TypeFromPath(file_used_) : config_type_;
  }
  if (!IsSupportedType(type)) {
    return Error::Invalid("unsupported configuration type \"" + type + "\" of " + file_used_);
  }
  ErrorOr<std::string> content = ReadWholeFile(file_used_, kConfigFileLimit, &too_large_);
  if (!content.ok()) return content.error();
  ErrorOr<Map> values = ParseAs(type, content.value());
  if (!values.ok()) return values.error().Retold(file_used_ + ": " + values.error().message());
  file_values_ = std::move(values).value();
  return Error::Ok();
}

const std::string& Store::ConfigFileUsed() const { return file_used_; }

std::vector<std::string> Store::BoundKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, flag] : flags_) keys.push_back(key);
  for (const auto& [key, env] : env_names_) {
    // A key bound both to a flag and to a variable is listed once. The sort below is needed
    // because unordered_map iterates in no defined order.
    if (!flags_.contains(key)) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> Store::UnboundFileKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : file_values_) {
    if (!flags_.contains(key) && !env_names_.contains(key)) keys.push_back(key);
  }
  return keys;
}

std::string Store::EnvName(const std::string& key) const {
  auto bound = env_names_.find(key);
  // An explicit binding wins even when its name is empty; Get then skips the environment for this
  // key, although automatic lookup is on.
  if (bound != env_names_.end()) return bound->second;
  if (!automatic_env_) return "";
  std::string name = env_prefix_.empty() ? "" : env_prefix_ + "_";
  // With the prefix "APP", the key "log-level" gives "APP_LOG-LEVEL".
  for (char c : key) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::optional<Value> Store::Get(std::string_view key) const {
  std::string k = text::ToLower(key);
  auto flag = flags_.find(k);
  std::optional<FlagState> state;
  // Calling an empty std::function would throw, so such a binding counts as no flag. The state is
  // fetched once and serves both the check here and the default at the end.
  if (flag != flags_.end() && flag->second) state = flag->second();
  if (state && state->changed) return Value::String(state->value);
  std::string env = EnvName(k);
  if (!env.empty()) {
    const char* v = std::getenv(env.c_str());
    // Flags and variables yield text whatever they hold; only the file layer keeps the kind that
    // its parser found.
    if (v != nullptr && *v != '\0') return Value::String(v);
  }
  const Value* file = file_values_.Find(k);
  if (file != nullptr && file->kind != Value::Kind::kNull) return *file;
  if (state) return Value::String(state->default_value);
  return std::nullopt;
}

std::string Store::GetString(std::string_view key) const {
  std::optional<Value> v = Get(key);
  return v ? ToText(*v) : "";
}

bool Store::GetBool(std::string_view key) const {
  std::optional<Value> v = Get(key);
  return v && ToBool(*v);
}

}  // namespace tolvex::config
