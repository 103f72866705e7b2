#pragma once
// The commands the framework adds to a root: "help", "completion" with one
// subcommand per shell, and the hidden completion-request command.

#include <memory>
#include <string_view>

#include "platform/cli/command.h"

namespace tolvex::cli {

inline constexpr std::string_view kCompleteRequest = "__complete";
inline constexpr std::string_view kCompleteRequestNoDesc = "__completeNoDesc";

// "help [command]": the help text of the command its words lead to (the
// root's without words) on standard output. Words that lead nowhere print
// "Unknown help topic [`w1` `w2`]" and the root's usage text on standard
// error; that is no failure.
std::unique_ptr<Command> NewHelpCommand(std::string_view root_name);

// "completion" with the children bash, zsh, fish and powershell, each
// printing its script for root_name and taking --no-descriptions.
std::unique_ptr<Command> NewCompletionCommand(std::string_view root_name);

// The hidden "__complete" (alias "__completeNoDesc"): takes the words of a
// command line, the last being the partial word, and prints the candidates
// (complete.h), without descriptions when called by its alias.
std::unique_ptr<Command> NewCompleteRequestCommand();

}  // namespace tolvex::cli
