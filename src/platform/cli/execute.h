#pragma once
// Running a command tree on a command line.

#include <functional>
#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/error.h"

namespace tolvex::cli {

// Runs before the argument check and the body of whichever command runs.
// Returns 0 to let the command go on, or the exit status that ends the run
// there (after the initializer has printed why).
using Initializer = std::function<int()>;

// Runs root on args (the process arguments without the program name):
//  1. adds "help" and "completion" when root has children (unless children
//     of those names exist) and, when args lead to it, the hidden
//     completion-request command; gives every command its -h/--help flag;
//  2. finds the command (find.h); an unknown command is reported on standard
//     error as "Error: TEXT\n" and "Run 'ROOT --help' for usage.\n";
//  3. parses its flags (flag_parser.h); a flag error is reported as
//     "Error: TEXT\n", the command's usage text and "\n";
//  4. with --help, or when the command has no body, prints its help text on
//     standard output and returns 0;
//  5. calls `initializer` (when set), then the argument check (reported like
//     a flag error), then applies the command's heap_use and calls the body
//     with the positional words.
// Returns the error that was reported (its text without "Error: "), or else
// the exit status of the run: the initializer's when not 0, the body's
// otherwise. Standard output is flushed before returning.
ErrorOr<int> Execute(Command& root, const std::vector<std::string>& args,
                     const Initializer& initializer);

}  // namespace tolvex::cli
