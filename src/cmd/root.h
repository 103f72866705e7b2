#pragma once

namespace tolvex::cmd {

// Runs the command line and returns the process exit status.
int Execute(int argc, char** argv);

}  // namespace tolvex::cmd
