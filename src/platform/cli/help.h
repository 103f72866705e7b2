#pragma once
// The help and usage texts of a command.
//
// Usage text:
//   Usage:
//     <path><rest of use> [flags]        (when the command has a body)
//     <path> [command]                   (when it has available children)
//
//   Available Commands:                  (available children and help, by name)
//     <name padded to >= 11> <short>
//
//   Flags:                               (local and own persistent flags)
//     -k, --api-key string   usage (default "x")
//
//   Global Flags:                        (inherited flags)
//     ...
//
//   Use "<path> [command] --help" for more information about a command.
// Each section is present only when it has lines; each line ends with "\n".

#include <string>
#include <vector>

#include "platform/cli/command.h"

namespace tolvex::cli {

// The description (long text, else short text, trailing white space removed,
// then an empty line; nothing when both are empty) followed by UsageText.
std::string HelpText(const Command& cmd);

// The usage text as laid out above.
std::string UsageText(const Command& cmd);

// One line per visible flag, sorted by long name: the flag column, three
// spaces past the widest flag column (in code points), the usage text and a
// note of a non-zero default. Continuation lines of a multi-line usage text
// are indented to the usage column.
std::string FlagUsages(const std::vector<Flag*>& flags);

}  // namespace tolvex::cli
