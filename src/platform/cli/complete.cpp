/*
 * Works out what could stand in place of the partial word at the end of a command line. Complete
 * walks the earlier words to a command, then Scan parses the words left over, which sets flag
 * targets and notes the positional words and a flag still waiting for its value. That parse has to
 * come first, because hooks and the changed() test on flag names depend on its results. The state
 * then decides which source supplies candidates, and AddMatching filters them by the partial word.
 */
#include "platform/cli/complete.h"

#include <algorithm>

#include "platform/cli/find.h"
#include "platform/cli/flag_parser.h"

namespace tolvex::cli {
namespace {

// What the words after the command path say about the partial word.
struct Context {
  std::vector<std::string> positional;
  bool after_dash_dash = false;
  Flag* awaiting = nullptr;  // the last word is a flag that wants the partial as its value
};

// Parses each flag by itself, so an error in one does not keep later flags from being set.
Context Scan(Command& cmd, const std::vector<std::string>& args) {
  Context ctx;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (ctx.after_dash_dash || cmd.disable_flag_parsing || !IsFlagWord(w)) {
      // Only the first "--" is dropped: `a -- --x` gives the positional words a and --x.
      if (w == "--" && !ctx.after_dash_dash && !cmd.disable_flag_parsing) {
        ctx.after_dash_dash = true;
      } else {
        ctx.positional.push_back(w);
      }
      continue;
    }
    std::vector<std::string> one = {w};
    if (FlagAwaitingValue(cmd, w) != nullptr) {
      // No value follows yet, so the flag stays unparsed and the partial word is taken as its
      // value.
      if (i + 1 == args.size()) {
        ctx.awaiting = FlagAwaitingValue(cmd, w);
        break;
      }
      one.push_back(args[++i]);
    }
    (void)ParseFlags(cmd, one);  // a bad flag here must not stop completion
  }
  return ctx;
}

std::string_view ValuePart(std::string_view candidate) {
  return candidate.substr(0, candidate.find('\t'));
}

void AddMatching(const std::vector<std::string>& from, std::string_view partial,
                 std::string_view prefix, Completions* out) {
  for (const std::string& c : from) {
    // The prefix is put back after the match: for `--fmt=js` the hook's "json" is tested against
    // "js" and stored as "--fmt=json".
    if (ValuePart(c).starts_with(partial)) out->candidates.push_back(std::string(prefix) + c);
  }
}

std::string WithDescription(std::string value, std::string_view desc) {
  if (desc.empty()) return value;
  return value + "\t" + std::string(desc);
}

void AddFlagNames(const Command& cmd, std::string_view partial, Completions* out) {
  std::vector<Flag*> flags = cmd.NonInheritedFlags();
  const std::vector<Flag*> inherited = cmd.InheritedFlags();
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  std::vector<std::string> names;
  for (const Flag* f : flags) {
    if (f->hidden || f->changed()) continue;
    names.push_back(WithDescription("--" + f->name(), f->usage()));
    if (f->shorthand() != '\0' && !partial.starts_with("--")) {
      names.push_back(WithDescription(std::string("-") + f->shorthand(), f->usage()));
    }
  }
  AddMatching(names, partial, "", out);
}

// "--name=part": the values of --name that begin with part, written whole.
void AddAssignedValues(const Command& cmd, std::string_view partial, Completions* out) {
  const std::size_t eq = partial.find('=');
  // In `--fmt=js` eq is 5, so the name is the 3 characters from index 2.
  const Flag* f = cmd.LookupFlag(partial.substr(2, eq - 2));
  if (f == nullptr || !f->complete) return;
  const std::string_view value = partial.substr(eq + 1);
  AddMatching(f->complete(value), value, partial.substr(0, eq + 1), out);
  out->directive |= kDirectiveNoFileComp;
}

void AddPositional(Command& cmd, const Context& ctx, std::string_view partial, Completions* out) {
  if (cmd.HasSubCommands()) {
    out->directive |= kDirectiveNoFileComp;
    // Child names fit only before the first positional word; after it the walk no longer descends.
    if (ctx.positional.empty()) {
      std::vector<std::string> names;
      for (const auto& c : cmd.Commands()) {
        if (!c->hidden) names.push_back(WithDescription(std::string(c->Name()), c->short_desc));
      }
      AddMatching(names, partial, "", out);
    }
  }
  if (cmd.complete_args) {
    AddMatching(cmd.complete_args(cmd, ctx.positional, partial), partial, "", out);
    out->directive |= kDirectiveNoFileComp;
  }
}

}  // namespace

Completions Complete(Command& root, const std::vector<std::string>& words,
                     std::string_view partial) {
  // Walk rather than Find, since an unknown word must not end completion with an error.
  Found found = Walk(root, words);
  Command& cmd = *found.command;
  const Context ctx = Scan(cmd, found.args);
  Completions out;
  // Tested before the dash check: after a flag that wants a value, even a partial "-" is that
  // value.
  if (ctx.awaiting != nullptr) {
    if (ctx.awaiting->complete) {
      AddMatching(ctx.awaiting->complete(partial), partial, "", &out);
      out.directive |= kDirectiveNoFileComp;
    }
  } else if (!ctx.after_dash_dash && !cmd.disable_flag_parsing && partial.starts_with("-")) {
    if (partial.starts_with("--") && partial.find('=') != std::string_view::npos) {
      AddAssignedValues(cmd, partial, &out);
    } else {
      AddFlagNames(cmd, partial, &out);
      out.directive |= kDirectiveNoFileComp;
    }
  } else {
    AddPositional(cmd, ctx, partial, &out);
  }
  // all_of is true for an empty list, so without the first test NoSpace would be set when nothing
  // matched.
  const bool all_assign =
      !out.candidates.empty() &&
      std::all_of(out.candidates.begin(), out.candidates.end(),
                  [](const std::string& c) { return ValuePart(c).ends_with('='); });
  if (all_assign) out.directive |= kDirectiveNoSpace;
  return out;
}

std::string FormatCompletions(const Completions& c, bool with_descriptions) {
  std::string out;
  for (const std::string& cand : c.candidates) {
    const std::size_t tab = cand.find('\t');
    out += cand.substr(0, tab);
    if (with_descriptions && tab != std::string::npos) {
      std::string_view desc = std::string_view(cand).substr(tab + 1);
      // A line break inside a description would read as a further candidate, so the text is cut
      // there.
      desc = desc.substr(0, desc.find('\n'));
      if (!desc.empty()) out += "\t" + std::string(desc);
    }
    out += "\n";
  }
  out += ":" + std::to_string(c.directive) + "\n";
  return out;
}

}  // namespace tolvex::cli
