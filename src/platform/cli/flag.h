#pragma once
// Flags and ordered flag sets. A flag writes into a variable owned by the
// caller (the "target"); defining the flag stores the default there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tolvex::cli {

enum class FlagKind { kString, kBool, kInt64, kFloat64, kStringList };

// Candidates for a flag's value, given the partial value typed so far. Each
// candidate is a value, optionally followed by a tab and a description.
using FlagCompleteFunc = std::function<std::vector<std::string>(std::string_view to_complete)>;

class Flag {
 public:
  Flag(FlagKind kind, std::string name, char shorthand, std::string usage, void* target);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // '\0' when the flag has none
  const std::string& usage() const { return usage_; }
  FlagKind kind() const { return kind_; }
  bool IsBool() const { return kind_ == FlagKind::kBool; }

  // The word shown after the flag in help ("string", "int", "float", "strings"); empty for bool.
  std::string_view TypeWord() const;
  // The current value as text (a bool as true/false, a float in its shortest form, a list as
  // its items joined by commas).
  std::string ValueText() const;
  // The default as text, recorded when the flag was defined.
  const std::string& DefaultText() const { return default_text_; }
  // True when the default is the zero value of its kind ("", 0, false), which help omits.
  bool DefaultIsZero() const { return default_is_zero_; }

  // Parses `value` for the flag's kind and stores it in the target; marks the
  // flag as given even for an empty text. On failure returns the parser's
  // message (for example `strconv.ParseInt: parsing "x": invalid syntax`) and
  // leaves target and given state unchanged.
  Error Set(std::string_view value);
  // True once the command line gave the flag a value.
  bool changed() const { return changed_; }

  bool hidden = false;        // left out of help and of completion candidates
  FlagCompleteFunc complete;  // empty: the shell's default completion

  // "-k, --api-key", or "--config" without a shorthand; the name in value errors.
  std::string DisplayName() const;

 private:
  friend class FlagSet;
  FlagKind kind_;
  std::string name_;
  char shorthand_;
  std::string usage_;
  void* target_;
  std::string default_text_;
  bool default_is_zero_ = true;
  bool changed_ = false;
};

// Flags in the order of definition. A second definition of a name changes
// nothing (not even the target) and returns the first flag; a shorthand that
// an earlier flag of the set holds is dropped, so the new flag has none.
class FlagSet {
 public:
  Flag& String(std::string name, char shorthand, std::string default_value, std::string usage,
               std::string* target);
  Flag& Bool(std::string name, char shorthand, bool default_value, std::string usage, bool* target);
  Flag& Int64(std::string name, char shorthand, std::int64_t default_value, std::string usage,
              std::int64_t* target);
  Flag& Float64(std::string name, char shorthand, double default_value, std::string usage,
                double* target);
  // A repeatable flag: each time it is given, its value is split at commas and the non-empty
  // parts are appended to *target, which starts empty.
  Flag& StringList(std::string name, char shorthand, std::string usage,
                   std::vector<std::string>* target);

  // nullptr when absent.
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;

  // All flags in the order of definition.
  std::vector<Flag*> All() const;
  bool empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace tolvex::cli
