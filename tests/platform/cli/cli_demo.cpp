// A small program on the command-line framework, for driving the completion
// scripts from real shells in the tests. Its bodies print what they got.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/execute.h"
#include "platform/term/output.h"

namespace {

using tolvex::cli::Command;

std::string g_config, g_format, g_message;
bool g_verbose = false;

// "ran: PATH ARGS..." and the flags given, as "--name=value".
int PrintArgs(Command& cmd, const std::vector<std::string>& args) {
  std::string line = "ran: " + cmd.CommandPath();
  for (const std::string& a : args) line += " " + a;
  std::vector<tolvex::cli::Flag*> flags = cmd.NonInheritedFlags();
  for (tolvex::cli::Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  for (const tolvex::cli::Flag* f : flags) {
    if (f->changed()) line += " --" + f->name() + "=" + f->ValueText();
  }
  tolvex::term::Out(line + "\n");
  return 0;
}

// The root is named after the program file, so that a link with another name
// (one with a hyphen, say) shows how the scripts cope with it.
std::unique_ptr<Command> BuildTree(std::string name) {
  auto root = std::make_unique<Command>(std::move(name), "Demo of the command-line framework");
  root->PersistentFlags().String("config", '\0', "", "config file", &g_config);
  root->PersistentFlags().Bool("verbose", 'v', false, "verbose output", &g_verbose);

  auto list = std::make_unique<Command>("list", "List models");
  list->run = PrintArgs;
  list->LocalFlags().String("format", 'f', "table", "output format", &g_format);
  (void)tolvex::cli::RegisterFlagCompletion(*list, "format", [](std::string_view) {
    return std::vector<std::string>{"table\tgrouped table", "json\tJSON document", "yaml"};
  });
  root->AddCommand(std::move(list));

  auto login = std::make_unique<Command>("login", "Log in");
  login->run = PrintArgs;
  root->AddCommand(std::move(login));

  auto call = std::make_unique<Command>("call [model]", "Call one model");
  call->run = PrintArgs;
  call->args_check = tolvex::cli::ExactArgs(1);
  call->LocalFlags().String("message", 'm', "", "message", &g_message);
  call->complete_args = [](Command&, const std::vector<std::string>& args, std::string_view) {
    if (!args.empty()) return std::vector<std::string>{};
    return std::vector<std::string>{"gpt-4\tOpenAI model", "gpt-4o\tOpenAI omni model",
                                    "qwen:7b\tQwen model"};
  };
  root->AddCommand(std::move(call));
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  std::unique_ptr<Command> root = BuildTree(name);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const tolvex::ErrorOr<int> status = tolvex::cli::Execute(*root, args, nullptr);
  if (!status.ok()) {
    tolvex::term::Err(status.error().message() + "\n");
    return 1;
  }
  return status.value();
}
