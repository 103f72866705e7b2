#pragma once
// The layered configuration store: each setting comes from its command-line
// flag, its environment variable, the configuration file, or the flag's
// default, the first of these that has a value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/config/value.h"
#include "platform/error.h"

namespace tolvex::config {

// What the store needs to know of a bound command-line flag when a setting
// is asked for: whether it was given on the command line, the value it holds
// (as text) and its default (as text).
struct FlagState {
  bool changed = false;
  std::string value;
  std::string default_value;
};

// Settings keys are compared lower-cased everywhere. The store is set up and
// read on one thread; const members may run concurrently with each other as
// long as nobody changes the environment meanwhile.
class Store {
 public:
  // The configuration file to read instead of searching, exactly as given.
  void SetConfigFile(std::string path);
  // Adds a directory to search, after the ones added before. References
  // $NAME and ${NAME} in dir are expanded, then the path is made absolute
  // and cleaned.
  void AddConfigPath(std::string dir);
  // The file name without extension that the search looks for.
  void SetConfigName(std::string base);
  // The type a file found by the search is parsed as, whatever its
  // extension; when empty, the found file's extension decides.
  void SetConfigType(std::string type);
  // The prefix of automatic environment variable names.
  void SetEnvPrefix(std::string prefix);
  // Switches on automatic environment lookup: a key without a BindEnv
  // reads the variable PREFIX_KEY (the key's ASCII letters upper-cased,
  // other characters such as '-' kept; just KEY when the prefix is empty).
  void AutomaticEnv();
  // The environment variable of key, used as it is, automatic lookup or not.
  void BindEnv(std::string key, std::string env_name);
  // The flag of key; flag is called each time the setting is resolved.
  void BindFlag(std::string key, std::function<FlagState()> flag);

  // Reads the configuration file once; later calls return the first
  // outcome. The path is the one of SetConfigFile, else the first found by
  // the search. An explicit path is parsed by the type its extension names
  // (case-sensitive; it must be a supported type, checked before the file is
  // opened); a found file by the type of SetConfigType. Fails when no file
  // is found, for an unsupported type, when the file cannot be read, and on
  // a parse error; the file values then stay empty.
  Error ReadInConfig();
  // Whether ReadInConfig failed because the file holds more than
  // kConfigFileLimit bytes.
  bool config_too_large() const { return too_large_; }
  // The path that ReadInConfig chose (explicit as given, or found); empty
  // before it or when nothing was found.
  const std::string& ConfigFileUsed() const;
  // The keys that BindFlag or BindEnv named (lower-cased), in byte order.
  std::vector<std::string> BoundKeys() const;
  // The top-level keys of the file values that are not among BoundKeys, in
  // file order: most likely misspelt.
  std::vector<std::string> UnboundFileKeys() const;

  // The value of key from the first source that has one: the bound flag
  // when given on the command line (even empty), the environment variable
  // when set and not empty (read now), the file value under the top-level
  // key (a null there counts as none), the bound flag's default. nullopt
  // when none has a value.
  std::optional<Value> Get(std::string_view key) const;
  // Get(key) as text (ToText); "" when there is no value.
  std::string GetString(std::string_view key) const;
  // Get(key) as truth value (ToBool); false when there is no value.
  bool GetBool(std::string_view key) const;

 private:
  // The environment variable that key reads, or "" for none.
  std::string EnvName(const std::string& key) const;
  Error Read();

  std::string config_file_;
  std::vector<std::string> config_dirs_;
  std::string config_name_;
  std::string config_type_;
  std::string env_prefix_;
  bool automatic_env_ = false;
  std::unordered_map<std::string, std::string> env_names_;
  std::unordered_map<std::string, std::function<FlagState()>> flags_;

  std::optional<Error> read_result_;
  std::string file_used_;
  bool too_large_ = false;
  Map file_values_;
};

}  // namespace tolvex::config
