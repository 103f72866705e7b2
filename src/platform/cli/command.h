#pragma once
// One node of a command tree: its texts, its flags, its body and its
// children. A tree is built once at start-up and then handed to Execute
// (execute.h); the framework adds its own commands to the root there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.h"
#include "platform/error.h"
#include "platform/io/heap.h"

namespace tolvex::cli {

class Command;

// A command body, called with the positional words left after flag parsing.
// Returns the exit status of the run; the body has printed whatever the user
// is to see of a failure.
using RunFunc = std::function<int(Command& cmd, const std::vector<std::string>& args)>;
// A check of the positional words, run after the initializer and before the
// body; its error is reported like a flag error.
using ArgsCheck = std::function<Error(const Command& cmd, const std::vector<std::string>& args)>;
// Candidates for the next positional word, given the positional words so far
// and the partial word. Each candidate is a value, optionally followed by a
// tab and a description; the framework keeps those that begin with the
// partial word.
using ArgsCompleteFunc = std::function<std::vector<std::string>(
    Command& cmd, const std::vector<std::string>& args, std::string_view to_complete)>;

// Accepts exactly n positional words; otherwise "accepts n arg(s), received m".
ArgsCheck ExactArgs(int n);

class Command {
 public:
  Command() = default;
  Command(std::string use, std::string short_desc, std::string long_desc = "");
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The name followed by an argument synopsis: "call [model]".
  std::string use;
  // One line for command lists; the help text's description when long_desc is empty.
  std::string short_desc;
  std::string long_desc;
  // Further words that select this command in the walk (never shown).
  std::vector<std::string> aliases;
  // Left out of help texts, suggestions and completion candidates.
  bool hidden = false;
  // Every word after the command path goes to the body untouched, "--" and
  // "--help" included.
  bool disable_flag_parsing = false;
  // Non-empty on the root: the framework adds --version, which prints
  // "<name> version <version>".
  std::string version;
  RunFunc run;                     // empty: the command only shows its help
  // The heap setting of the process while this command's body runs, applied by Execute.
  io::HeapUse heap_use = io::HeapUse::kDefault;
  // How many connections the body may hold at once, read once the flags are parsed (empty: a
  // few). Execute makes room for them in the descriptor table while the process still has one
  // thread: grown later, with threads sharing the table, each growth waits for an RCU grace period.
  std::function<int64_t()> connections;
  ArgsCheck args_check;            // empty: any positional words are accepted
  ArgsCompleteFunc complete_args;  // empty: the shell's default completion
  // Set by Execute: the word that selected this command (its name or an alias).
  std::string called_as;

  // The first word of `use`.
  std::string_view Name() const;
  // True when word is the name or one of the aliases.
  bool HasName(std::string_view word) const;
  bool Runnable() const { return static_cast<bool>(run); }
  // Shown in command lists: not hidden, and with a body or a shown child.
  bool IsAvailable() const;

  // Takes ownership of child and returns it.
  Command* AddCommand(std::unique_ptr<Command> child);
  // Detaches child (a direct child) and hands it back; nullptr when it is none.
  std::unique_ptr<Command> RemoveCommand(const Command* child);
  // Children in the order they were added.
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  bool HasSubCommands() const { return !children_.empty(); }
  bool HasAvailableSubCommands() const;
  // The child that has `word` as name or alias (exact, case-sensitive); nullptr if none.
  Command* FindChild(std::string_view word) const;

  Command* Parent() const { return parent_; }
  Command& Root();
  // The names from the root down to this command, joined by spaces.
  std::string CommandPath() const;

  // Flags of this command only.
  FlagSet& LocalFlags() { return local_flags_; }
  // Flags of this command that every descendant inherits.
  FlagSet& PersistentFlags() { return persistent_flags_; }

  // The flag a command line of this command can set under a long name or a
  // shorthand: a local flag, then an own persistent one, then the nearest
  // ancestor's persistent one; a flag shadowed by name is out of reach under
  // its shorthand too. nullptr when none.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;
  // Local and own persistent flags (the "Flags:" of help).
  std::vector<Flag*> NonInheritedFlags() const;
  // Ancestors' persistent flags, less those whose names this command or a
  // nearer ancestor defines (the "Global Flags:" of help).
  std::vector<Flag*> InheritedFlags() const;

  // Adds the boolean -h/--help ("help for <name>") unless a flag of that name
  // exists; the shorthand only when 'h' is free. Idempotent.
  void InitHelpFlag();
  // True when --help was given with a true value.
  bool HelpRequested() const;
  // Adds the long-only boolean --version when `version` is set and no flag of
  // that name exists. Idempotent.
  void InitVersionFlag();
  // True when the --version that InitVersionFlag added was given with a true value.
  bool VersionRequested() const;

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_flags_;
  FlagSet persistent_flags_;
  bool help_value_ = false;
  bool version_value_ = false;
};

// Attaches value candidates to the flag cmd.LookupFlag(flag_name). Fails when
// there is no such flag.
Error RegisterFlagCompletion(Command& cmd, std::string_view flag_name, FlagCompleteFunc complete);

}  // namespace tolvex::cli
