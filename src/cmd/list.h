#pragma once
// The "list" command: the gateway's models, filtered and rendered.

#include <string>

#include "cmd/settings.h"
#include "filter/selection.h"

namespace tolvex::cmd {

// The flag values of "list", written by the framework before the body runs.
// Each default here is also the flag's.
struct ListFlags {
  std::string listProvider;
  std::string listChannel;
  std::string listFormat = "table";
  std::string listGroupBy = "channel";
  filter::SelectionFlags listSelection;  // --match, --exclude, --capability
};

// The body: the gateway settings preamble, then one listing over the gateway
// client (client::NewClient). Returns 1 once a missing key, a bad selection
// flag (before any request) or a failure to get the list has been printed in
// red, else 0 (no match is no failure).
int runList(const ListFlags& flags);

}  // namespace tolvex::cmd
