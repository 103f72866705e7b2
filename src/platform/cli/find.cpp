/*
 * Splits a command line into the command it selects and the words left for that command. Walk does
 * the descent and Find adds the unknown-command error on top.
 */
#include "platform/cli/find.h"

#include "platform/cli/flag_parser.h"
#include "platform/cli/suggest.h"
#include "platform/text/quote.h"

namespace tolvex::cli {

Found Walk(Command& root, const std::vector<std::string>& args) {
  Found found;
  found.command = &root;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (IsFlagWord(word)) {
      found.args.push_back(word);
      // The value word is skipped along with its flag, so a value that equals a child's name does
      // not select that child.
      if (FlagAwaitingValue(*found.command, word) != nullptr && i + 1 < args.size()) {
        found.args.push_back(args[++i]);
      }
      continue;
    }
    Command* child = found.command->FindChild(word);
    if (child == nullptr) {
      found.stray_word = word;
      found.has_stray_word = true;
      break;
    }
    found.command = child;
    found.called_as = word;
  }
  // The word that stopped the walk is kept: with a child run, `run x y` leaves x and y.
  found.args.insert(found.args.end(), args.begin() + static_cast<long>(i), args.end());
  return found;
}

ErrorOr<Found> Find(Command& root, const std::vector<std::string>& args) {
  Found found = Walk(root, args);
  if (found.command == &root && root.HasSubCommands() && !root.args_check && found.has_stray_word) {
    return Error::Invalid("unknown command " + text::Quote(found.stray_word) + " for " +
                          text::Quote(root.CommandPath()) +
                          SuggestionBlock(root, found.stray_word));
  }
  return found;
}

}  // namespace tolvex::cli
