#pragma once
// Choosing models by their ID and their capability tags: the patterns of
// --match and --exclude and the tags of --capability, checked once before any
// request and then applied to every catalogue record.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/model_info.h"
#include "platform/error.h"

namespace tolvex::filter {

// What the user asked for; an empty member places no constraint.
struct SelectionFlags {
  std::string Match{};                      // a regular expression found anywhere in the ID
  std::string Exclude{};                    // IDs in which it is found are left out
  std::vector<std::string> Capabilities{};  // every tag must be among the record's
};

// The capability tags that the catalogue uses, in the order help names them.
inline constexpr std::string_view kCapabilityTags[] = {"chat", "reasoning",    "vision",
                                                       "code", "long-context", "embedding"};

// The compiled selection. Not thread-safe: one matcher per pattern is reused
// for every ID.
class Selection {
 public:
  // The selection for flags, or a kInvalid error whose text names the flag
  // and shows where a pattern is wrong: a first line, then the pattern and a
  // line with "^" under the code point at fault, each indented by two spaces.
  // An unknown tag is refused alike.
  static ErrorOr<Selection> Compile(const SelectionFlags& flags);

  Selection(Selection&&) noexcept;
  Selection& operator=(Selection&&) noexcept;
  ~Selection();

  // True when nothing was asked for, so every record is accepted.
  bool empty() const;
  // True when the ID matches --match (when given), does not match --exclude
  // (when given), and the record carries every tag asked for (compared
  // without regard to case).
  bool Accepts(const models::ModelInfo& model) const;

  // One compiled pattern and its matcher (defined with Compile).
  struct Pattern;

 private:
  Selection();
  std::unique_ptr<Pattern> match_;
  std::unique_ptr<Pattern> exclude_;
  std::vector<std::string> tags_;
};

}  // namespace tolvex::filter
