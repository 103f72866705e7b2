#pragma once
// Completion candidates for a partly typed command line, as the shell
// scripts ask for them through the hidden request command:
//   PROG __complete WORD... PARTIAL
// prints one candidate per line ("value" or "value\tdescription") and then a
// line ":N", where N holds the directive bits below.

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"

namespace tolvex::cli {

// Directive bits of the last line.
inline constexpr unsigned kDirectiveNoSpace = 1;     // do not add a space after the word
inline constexpr unsigned kDirectiveNoFileComp = 2;  // offer no file names when nothing matched

struct Completions {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  unsigned directive = 0;
};

// Candidates for `partial`, the word being typed after `words` (the words
// before it, program name excluded). In order of preference:
//   - the value of a flag whose name ends `words` (from its completion hook);
//   - "--name=" values when partial is such a word (from the flag's hook);
//   - flag names ("--name", and "-x" unless partial starts with "--") not
//     given yet, when partial starts with "-" and no "--" came before;
//   - otherwise the children of the command found (when no positional word
//     was typed yet) and the command's positional hook.
// Only candidates that begin with partial are kept. NoFileComp is set when a
// hook answered or the command has children; NoSpace when every candidate
// ends with "=". Flags in `words` are set on their targets as they parse, so
// hooks see them; errors in `words` are ignored.
Completions Complete(Command& root, const std::vector<std::string>& words,
                     std::string_view partial);

// The lines printed by the request command; descriptions are dropped when
// with_descriptions is false and only their first line is kept otherwise.
std::string FormatCompletions(const Completions& c, bool with_descriptions);

}  // namespace tolvex::cli
