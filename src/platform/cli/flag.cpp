/*
 * Stores typed flag values in variables the caller owns and keeps flags in sets ordered by
 * definition. The typed FlagSet methods pair each FlagKind with a matching target type, write the
 * default and pass the flag to Add, which records that default as text. Later Set parses
 * command-line text by the same kind and writes through the untyped pointer. The target must
 * therefore outlive the flag's use, and its type must agree with the kind, since the casts check
 * nothing.
 */
#include "platform/cli/flag.h"

#include "platform/cli/value_parse.h"

namespace tolvex::cli {

Flag::Flag(FlagKind kind, std::string name, char shorthand, std::string usage, void* target)
    : kind_(kind),
      name_(std::move(name)),
      shorthand_(shorthand),
      usage_(std::move(usage)),
      target_(target) {}

std::string_view Flag::TypeWord() const {
  switch (kind_) {
    case FlagKind::kString:
      return "string";
    case FlagKind::kInt64:
      return "int";
    case FlagKind::kFloat64:
      return "float";
    case FlagKind::kStringList:
      return "strings";
    case FlagKind::kBool:
      break;
  }
  return "";
}

std::string Flag::ValueText() const {
  switch (kind_) {
    case FlagKind::kString:
      return *static_cast<const std::string*>(target_);
    case FlagKind::kBool:
      return *static_cast<const bool*>(target_) ? "true" : "false";
    case FlagKind::kInt64:
      return std::to_string(*static_cast<const std::int64_t*>(target_));
    case FlagKind::kFloat64:
      return FormatFloat(*static_cast<const double*>(target_));
    case FlagKind::kStringList: {
      std::string joined;
      for (const std::string& item : *static_cast<const std::vector<std::string>*>(target_)) {
        if (!joined.empty()) joined += ',';
        joined += item;
      }
      return joined;
    }
  }
  return "";
}

// Scalar kinds replace the target's value, while a list grows with each call. Parsing goes into a
// temporary first, so a failed parse returns before the target or changed_ is touched.
Error Flag::Set(std::string_view value) {
  switch (kind_) {
    case FlagKind::kString:
      *static_cast<std::string*>(target_) = std::string(value);
      break;
    case FlagKind::kBool: {
      ErrorOr<bool> b = ParseBool(value);
      if (!b.ok()) return b.error();
      *static_cast<bool*>(target_) = b.value();
      break;
    }
    case FlagKind::kInt64: {
      ErrorOr<std::int64_t> i = ParseInt64(value);
      if (!i.ok()) return i.error();
      *static_cast<std::int64_t*>(target_) = i.value();
      break;
    }
    case FlagKind::kFloat64: {
      ErrorOr<double> d = ParseFloat64(value);
      if (!d.ok()) return d.error();
      *static_cast<double*>(target_) = d.value();
      break;
    }
    case FlagKind::kStringList: {
      auto* list = static_cast<std::vector<std::string>*>(target_);
      // "a,,b" yields a and b: the empty part at index 2 has comma == start and is skipped. An
      // empty value makes one pass, appends nothing and still counts as given.
      for (std::size_t start = 0; start <= value.size();) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        if (comma > start) list->emplace_back(value.substr(start, comma - start));
        start = comma + 1;
      }
      break;
    }
  }
  changed_ = true;
  return Error::Ok();
}

std::string Flag::DisplayName() const {
  if (shorthand_ == '\0') return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  // Looked up before the flag joins the set, so it cannot clash with itself.
  if (flag->shorthand() != '\0' && LookupShorthand(flag->shorthand()) != nullptr) {
    flag->shorthand_ = '\0';  // first come keeps the letter
  }
  // Reads the default back through the target, so callers must store it there before calling Add.
  flag->default_text_ = flag->ValueText();
  flags_.push_back(std::move(flag));
  // The set holds flags by unique_ptr, so this reference stays valid when the vector grows.
  return *flags_.back();
}

Flag& FlagSet::String(std::string name, char shorthand, std::string default_value,
                      std::string usage, std::string* target) {
  // Must precede the write to the target; a repeated definition would otherwise overwrite a value
  // already stored there.
  if (Flag* existing = Lookup(name)) return *existing;
  *target = std::move(default_value);
  Flag& f = Add(std::make_unique<Flag>(FlagKind::kString, std::move(name), shorthand,
                                       std::move(usage), target));
  // Asks the target because default_value has been moved from.
  f.default_is_zero_ = target->empty();
  return f;
}

Flag& FlagSet::Bool(std::string name, char shorthand, bool default_value, std::string usage,
                    bool* target) {
  if (Flag* existing = Lookup(name)) return *existing;
  *target = default_value;
  Flag& f = Add(std::make_unique<Flag>(FlagKind::kBool, std::move(name), shorthand,
                                       std::move(usage), target));
  f.default_is_zero_ = !default_value;
  return f;
}

Flag& FlagSet::Int64(std::string name, char shorthand, std::int64_t default_value,
                     std::string usage, std::int64_t* target) {
  if (Flag* existing = Lookup(name)) return *existing;
  *target = default_value;
  Flag& f = Add(std::make_unique<Flag>(FlagKind::kInt64, std::move(name), shorthand,
                                       std::move(usage), target));
  f.default_is_zero_ = default_value == 0;
  return f;
}

Flag& FlagSet::Float64(std::string name, char shorthand, double default_value, std::string usage,
                       double* target) {
  if (Flag* existing = Lookup(name)) return *existing;
  *target = default_value;
  Flag& f = Add(std::make_unique<Flag>(FlagKind::kFloat64, std::move(name), shorthand,
                                       std::move(usage), target));
  f.default_is_zero_ = default_value == 0;
  return f;
}

Flag& FlagSet::StringList(std::string name, char shorthand, std::string usage,
                          std::vector<std::string>* target) {
  if (Flag* existing = Lookup(name)) return *existing;
  // Emptied before Add, so the recorded default text is "" and default_is_zero_ can keep its
  // initial true.
  target->clear();
  return Add(std::make_unique<Flag>(FlagKind::kStringList, std::move(name), shorthand,
                                    std::move(usage), target));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  // '\0' marks a flag without a shorthand; without this test the first such flag would match.
  if (shorthand == '\0') return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand() == shorthand) return f.get();
  }
  return nullptr;
}

// The pointers are borrowed: the set keeps ownership, and they must not be used after it is
// destroyed.
std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

}  // namespace tolvex::cli
