#pragma once
// Finding the command that a command line names.

#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/error.h"

namespace tolvex::cli {

struct Found {
  Command* command = nullptr;
  // The words for the found command: all words but the command words, flags included.
  std::vector<std::string> args;
  // The first word that is no flag, no flag value and no command word, seen
  // before any "--"; empty when there is none.
  std::string stray_word;
  bool has_stray_word = false;
  // The word that selected the found command (a name or an alias); empty for the root.
  std::string called_as;
};

// Walks args from root: flag words are skipped, and so is the value word
// after a flag (looked up on the current command, inherited flags included)
// that takes its value from the next word; "--" ends the walk. Every other
// word is looked up among the current command's children by exact name or
// alias; a match descends, the first miss ends the walk. Never fails.
Found Walk(Command& root, const std::vector<std::string>& args);

// Walk, then the check that a root with children received no stray word
// (unless the root checks its arguments itself). The error text is
//   unknown command "WORD" for "ROOT"
// followed, when some visible command is close to WORD, by
// "\n\nDid you mean this?\n" and "\tNAME\n" per suggestion.
ErrorOr<Found> Find(Command& root, const std::vector<std::string>& args);

}  // namespace tolvex::cli
