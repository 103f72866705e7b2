/*
 * Creates the commands for help, shell completion scripts and completion requests, each as a
 * Command whose run and complete_args callbacks do the work. The callbacks start from the root of
 * the command they are given, so they see whatever tree it belongs to at that moment. Help
 * resolves its words to a command and prints that command's text; a generated script command
 * writes its shell's script; the hidden request command splits its words and hands them to
 * Complete.
 */
#include "platform/cli/builtin_commands.h"

#include <string>
#include <vector>

#include "platform/cli/complete.h"
#include "platform/cli/find.h"
#include "platform/cli/help.h"
#include "platform/cli/shell_scripts.h"
#include "platform/term/output.h"
#include "platform/text/quote.h"

namespace tolvex::cli {
namespace {

// Joins the words with single spaces inside brackets, so no words at all would give "[]".
std::string TopicList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " ";
    out += text::BackquoteOrQuote(words[i]);
  }
  return out + "]";
}

int RunHelp(Command& cmd, const std::vector<std::string>& args) {
  Command& root = cmd.Root();
  if (args.empty()) {
    term::Out(HelpText(root));
    return 0;
  }
  // args holds at least one word here. A failed lookup still returns 0, and its message goes to
  // standard error so that standard output carries help text alone.
  ErrorOr<Found> found = Find(root, args);
  if (!found.ok()) {
    term::Err("Unknown help topic " + TopicList(args) + "\n" + UsageText(root));
    return 0;
  }
  term::Out(HelpText(*found.value().command));
  return 0;
}

// Names of the commands below the one the words lead to, for "help <TAB>".
std::vector<std::string> HelpTopics(Command& cmd, const std::vector<std::string>& args,
                                    std::string_view) {
  // Walk reports a word that matches no command through has_stray_word instead of an error. After
  // such a word there is no command whose children could be offered, so the list stays empty.
  Found found = Walk(cmd.Root(), args);
  std::vector<std::string> out;
  if (found.has_stray_word) return out;
  for (const auto& c : found.command->Commands()) {
    // A tab separates the name from its description. Hidden commands are skipped, as are those
    // with nothing runnable below them.
    if (c->IsAvailable()) out.push_back(std::string(c->Name()) + "\t" + c->short_desc);
  }
  return out;
}

using ScriptFunc = std::string (*)(std::string_view program, bool with_descriptions);

struct Shell {
  std::string_view name;
  ScriptFunc script;
  std::string_view how_to_load;  // %s stands for the program name
};

constexpr Shell kShells[] = {
    {"bash", BashCompletionScript,
     "The script needs the bash-completion package. To load the completions in the current\n"
     "shell session:\n\n\tsource <(%s completion bash)\n\n"
     "To load them in every new session, save the output once as\n"
     "~/.local/share/bash-completion/completions/%s\n"},
    {"zsh", ZshCompletionScript,
     "Completion must be enabled in the shell (autoload -U compinit; compinit). To load the\n"
     "completions in the current shell session:\n\n\tsource <(%s completion zsh)\n\n"
     "To load them in every new session, save the output once as a file named _%s in a\n"
     "directory of $fpath.\n"},
    {"fish", FishCompletionScript,
     "To load the completions in the current shell session:\n\n"
     "\t%s completion fish | source\n\n"
     "To load them in every new session, save the output once as\n"
     "~/.config/fish/completions/%s.fish\n"},
    {"powershell", PowerShellCompletionScript,
     "To load the completions in the current shell session:\n\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n\n"
     "To load them in every new session, add the output to your PowerShell profile.\n"},
};

// Replaces every "%s" with the same name, however many the pattern has: the fish text has two, the
// powershell text one. With "tool", "_%s" becomes "_tool". Any other "%", including one at the
// very end, is copied as it stands, and the inserted name is not scanned again.
std::string FillProgram(std::string_view pattern, std::string_view program) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += program;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::unique_ptr<Command> NewShellCommand(const Shell& shell, std::string_view root_name) {
  auto cmd = std::make_unique<Command>(
      std::string(shell.name), "Generate the autocompletion script for " + std::string(shell.name),
      "Generate the autocompletion script for " + std::string(shell.name) + ".\n\n" +
          FillProgram(shell.how_to_load, root_name));
  // Shared so that the value outlives this function: the flag gets only a raw pointer, and the
  // copy captured by run is what keeps the bool alive. Replacing run would release it while the
  // flag still refers to it.
  auto no_descriptions = std::make_shared<bool>(false);
  cmd->LocalFlags().Bool("no-descriptions", '\0', false, "disable completion descriptions",
                         no_descriptions.get());
  const ScriptFunc script = shell.script;
  cmd->run = [script, no_descriptions](Command& self, const std::vector<std::string>&) {
    // The flag is negative and the script's parameter positive, hence the negation. The program
    // name is read from the root at run time, whereas the loading instructions were filled with
    // root_name when the command was built.
    term::Out(script(self.Root().Name(), !*no_descriptions));
    return 0;
  };
  // Offers no candidates, since run ignores its arguments.
  cmd->complete_args = [](Command&, const std::vector<std::string>&, std::string_view) {
    return std::vector<std::string>();
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewHelpCommand(std::string_view root_name) {
  auto cmd = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " +
          std::string(root_name) + " help [path to command] for full details.");
  cmd->run = RunHelp;
  cmd->complete_args = HelpTopics;
  return cmd;
}

std::unique_ptr<Command> NewCompletionCommand(std::string_view root_name) {
  // No run is set: this command only groups the shell commands and counts as available through
  // them.
  auto cmd = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  for (const Shell& shell : kShells) cmd->AddCommand(NewShellCommand(shell, root_name));
  return cmd;
}

std::unique_ptr<Command> NewCompleteRequestCommand() {
  auto cmd = std::make_unique<Command>(std::string(kCompleteRequest) + " [command-line]",
                                       "Print the completion candidates of a command line");
  cmd->aliases = {std::string(kCompleteRequestNoDesc)};
  cmd->hidden = true;
  // The words belong to another command line and may include its flags, such as "--match". They
  // must arrive in args untouched instead of being parsed as flags of this command.
  cmd->disable_flag_parsing = true;
  cmd->run = [](Command& self, const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    std::string partial;
    // The last word is the one being typed: "help", "comp" gives words {"help"} and partial
    // "comp". A trailing empty word means that a new word is starting, and no words at all leaves
    // both empty.
    if (!words.empty()) {
      partial = words.back();
      words.pop_back();
    }
    // Name and alias share this callback, so called_as is the only thing that tells the two forms
    // apart.
    const bool with_descriptions = self.called_as != kCompleteRequestNoDesc;
    term::Out(FormatCompletions(Complete(self.Root(), words, partial), with_descriptions));
    return 0;
  };
  return cmd;
}

}  // namespace tolvex::cli
