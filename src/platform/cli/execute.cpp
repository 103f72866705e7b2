#include "platform/cli/execute.h"

#include <algorithm>

#include "platform/cli/builtin_commands.h"
#include "platform/cli/find.h"
#include "platform/cli/flag_parser.h"
#include "platform/cli/help.h"
#include "platform/io/descriptor_table.h"
#include "platform/term/output.h"

namespace tolvex::cli {
namespace {

void AddFrameworkCommands(Command& root) {
  if (!root.HasSubCommands()) return;
  if (root.FindChild("help") == nullptr) root.AddCommand(NewHelpCommand(root.Name()));
  if (root.FindChild("completion") == nullptr) {
    root.AddCommand(NewCompletionCommand(root.Name()));
  }
}

// The request command stays in the tree only when the words select it, so
// that it never shows anywhere else.
void AddCompleteRequestIfSelected(Command& root, const std::vector<std::string>& args) {
  if (root.FindChild(kCompleteRequest) != nullptr) return;
  Command* request = root.AddCommand(NewCompleteRequestCommand());
  if (Walk(root, args).command != request) root.RemoveCommand(request);
}

void InitHelpFlags(Command& cmd) {
  cmd.InitHelpFlag();
  for (const auto& child : cmd.Commands()) InitHelpFlags(*child);
}

Error ReportLookupError(const Command& root, Error e) {
  term::Err("Error: " + e.message() + "\n" + "Run '" + root.CommandPath() +
            " --help' for usage.\n");
  return e;
}

Error ReportUsageError(const Command& cmd, Error e) {
  term::Err("Error: " + e.message() + "\n" + UsageText(cmd) + "\n");
  return e;
}

ErrorOr<int> Dispatch(Command& root, const std::vector<std::string>& args,
                      const Initializer& initializer) {
  AddFrameworkCommands(root);
  AddCompleteRequestIfSelected(root, args);
  InitHelpFlags(root);
  root.InitVersionFlag();

  ErrorOr<Found> found = Find(root, args);
  if (!found.ok()) return ReportLookupError(root, found.error());
  Command& cmd = *found.value().command;
  cmd.called_as = found.value().called_as;

  std::vector<std::string> positional = found.value().args;
  if (!cmd.disable_flag_parsing) {
    ErrorOr<std::vector<std::string>> parsed = ParseFlags(cmd, positional);
    if (!parsed.ok()) return ReportUsageError(cmd, parsed.error());
    positional = std::move(parsed).value();
    if (cmd.HelpRequested()) {
      term::Out(HelpText(cmd));
      return 0;
    }
    if (cmd.VersionRequested()) {
      term::Out(std::string(cmd.Name()) + " version " + cmd.version + "\n");
      return 0;
    }
  }
  if (!cmd.Runnable()) {
    term::Out(HelpText(cmd));
    return 0;
  }
  if (initializer) {
    if (const int status = initializer(); status != 0) return status;
  }
  if (cmd.args_check) {
    Error e = cmd.args_check(cmd, positional);
    if (!e.ok()) return ReportUsageError(cmd, e);
  }
  io::ApplyHeapUse(cmd.heap_use);
  if (cmd.connections) {
    if (const int64_t n = cmd.connections(); n > 0) {
      // The table is clamped to the soft limit on open files, raised first as the run would.
      // Room for more than kConnectionsAtStart is left to the batch that needs it: a huge -w
      // over a few models would otherwise hold a table of a million entries (8 MiB).
      constexpr int64_t kConnectionsAtStart = 16384;
      io::RaiseOpenFileLimit();
      io::MakeRoomForConnections(static_cast<std::size_t>(std::min(n, kConnectionsAtStart)));
    }
  }
  return cmd.run(cmd, positional);
}

}  // namespace

ErrorOr<int> Execute(Command& root, const std::vector<std::string>& args,
                     const Initializer& initializer) {
  ErrorOr<int> outcome = Dispatch(root, args, initializer);
  term::Flush();
  return outcome;
}

}  // namespace tolvex::cli
