/*
 * Ties the selection flags to a filter: one function registers them to write into the caller's
 * SelectionFlags, the other turns the filled struct into a Selection once parsing is done.
 */
#include "cmd/model_choice.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/cli/complete.h"
#include "platform/term/color.h"
#include "platform/term/visible.h"

namespace tolvex::cmd {

// The flags keep pointers into *target, so it must outlive the parsing of cmd.
void AddSelectionFlags(cli::Command& cmd, filter::SelectionFlags* target) {
  cli::FlagSet& f = cmd.LocalFlags();
  f.String("match", '\0', "", "只选择ID匹配该正则表达式的模型", &target->Match);
  f.String("exclude", '\0', "", "排除ID匹配该正则表达式的模型", &target->Exclude);
  f.StringList("capability", '\0',
               "按能力过滤，可重复 (chat, reasoning, vision, code, long-context, embedding)",
               &target->Capabilities);
  std::vector<std::string> tags;
  for (std::string_view t : filter::kCapabilityTags) tags.emplace_back(t);
  // The callback owns its list, since it runs after this function has returned; it ignores the
  // typed prefix and returns every tag.
  cli::RegisterFlagCompletion(cmd, "capability",
                              [tags = std::move(tags)](std::string_view) { return tags; });
}

std::optional<filter::Selection> CompileSelection(const filter::SelectionFlags& flags) {
  ErrorOr<filter::Selection> s = filter::Selection::Compile(flags);
  if (!s.ok()) {
    term::ColorPrintf(term::Color::kRed, "错误: %s", term::Visible(s.error().message()));
    return std::nullopt;
  }
  return std::move(s).value();
}

}  // namespace tolvex::cmd
