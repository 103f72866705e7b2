#pragma once
// Completion scripts for the shells. Each script asks the program itself for
// candidates through the hidden request command (complete.h) whenever the
// user presses the completion key, so it never goes stale:
//   PROG __complete WORD... PARTIAL      (or __completeNoDesc)
// and reads the candidate lines and the final ":DIRECTIVE" line.

#include <string>
#include <string_view>

namespace tolvex::cli {

// For bash with the bash-completion package (it also works without, except
// for "--flag=value" words). With descriptions, a list of several candidates
// shows each as "value  (description)".
std::string BashCompletionScript(std::string_view program, bool with_descriptions);

// For zsh with compinit; loadable by "source" or as an autoloaded _PROG file.
std::string ZshCompletionScript(std::string_view program, bool with_descriptions);

// For fish 3.
std::string FishCompletionScript(std::string_view program, bool with_descriptions);

// For PowerShell (a native-command argument completer).
std::string PowerShellCompletionScript(std::string_view program, bool with_descriptions);

// program with every character other than ASCII letters, digits and "_"
// replaced by "_": the part of shell function names that names the program.
std::string ShellIdentifier(std::string_view program);

}  // namespace tolvex::cli
