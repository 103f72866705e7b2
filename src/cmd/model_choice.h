#pragma once
// The model selection flags that "list" and "call-all" share: --match,
// --exclude and --capability.

#include <optional>

#include "filter/selection.h"
#include "platform/cli/command.h"

namespace tolvex::cmd {

// Defines the three flags on cmd, writing into *target.
void AddSelectionFlags(cli::Command& cmd, filter::SelectionFlags* target);

// The compiled selection, or nothing once its error has been printed in red
// (the command then ends with 1 before any request).
std::optional<filter::Selection> CompileSelection(const filter::SelectionFlags& flags);

}  // namespace tolvex::cmd
