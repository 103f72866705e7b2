#pragma once
// The root command "tolvex-cli" and the program's entry into the command
// framework.

namespace tolvex::cmd {

// Decides colour, builds the command tree (call, call-all, list and the four
// global flags), binds the settings to their flags and runs the framework on
// argv[1..argc). A framework error (unknown command, flag error, argument
// count) has been reported by the framework; its text then goes to standard
// error once more and the result is 1. Otherwise the status of the run: that
// of initConfig when it stopped the run, else that of the command body, 0 for
// a help text. Standard output is flushed before returning.
int Execute(int argc, char** argv);

}  // namespace tolvex::cmd
