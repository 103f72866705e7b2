#pragma once
// Parsing a command's flags out of its words. Flags and positional words mix
// freely; "--" ends the flags. Accepted forms: --name=value, --name value,
// --bool, --bool=value, -k value, -kvalue, -k=value, and grouped short
// booleans that may end in one flag with a value (-vh, -vk value, -vkvalue).

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"
#include "platform/error.h"

namespace tolvex::cli {

// Sets the flags of cmd (local, own persistent, inherited) found in args and
// returns the positional words in order. Stops at the first error, whose text
// is one of:
//   unknown flag: --NAME
//   unknown shorthand flag: 'x' in -xyz
//   flag needs an argument: --NAME          (as written)
//   flag needs an argument: 'k' in -k
//   invalid argument "V" for "-k, --name" flag: <parser message>
//   bad flag syntax: WORD                   (for ---x or --=x)
ErrorOr<std::vector<std::string>> ParseFlags(Command& cmd, const std::vector<std::string>& args);

// The flag that `word`, read as a flag word of cmd, leaves waiting for its
// value in the next word: --name or -xyk without "=" or attached value, where
// the flag (the last of a group) is not boolean. nullptr for every other word,
// unknown flags included.
Flag* FlagAwaitingValue(const Command& cmd, std::string_view word);

// True for a word that the parser reads as flags: it starts with "-" and is
// longer than one character (but is not "--").
bool IsFlagWord(std::string_view word);

}  // namespace tolvex::cli
