#pragma once
// The commands below the root. Each builds its command record with its local
// flags bound to the members of its own flag struct (list.h, call.h,
// call_all.h, compare.h), which the record owns; the root adds them in the
// order call, call-all, list, compare.

#include <memory>

#include "platform/cli/command.h"

namespace tolvex::cmd {

// "call [model]": one prompt to one model; exactly one positional word.
std::unique_ptr<cli::Command> NewCallCmd();
// "call-all": one prompt to every listed model that passes the filters.
std::unique_ptr<cli::Command> NewCallAllCmd();
// "list": the gateway's models, filtered and rendered.
std::unique_ptr<cli::Command> NewListCmd();
// "compare OLD NEW": two results files side by side; exactly two words.
std::unique_ptr<cli::Command> NewCompareCmd();

}  // namespace tolvex::cmd
