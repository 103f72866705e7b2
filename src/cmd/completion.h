#pragma once
// Shell completion of the values a user cannot be expected to remember: the
// model ID that `call` takes, the provider keys and channel names that the
// filters of `list` and `call-all` compare against, and the record formats.

#include <string>
#include <vector>

#include "client/client.h"
#include "platform/cli/command.h"

namespace tolvex::cmd {

// The longest wait for the gateway's list while the user waits at the prompt.
inline constexpr int kCompletionTimeoutSeconds = 2;

// Attaches the hooks to root's children: the positional word of "call",
// --provider and --channel of "list" and "call-all", and the words of
// --format of "call-all" and "compare". A command or flag that
// does not exist is skipped. The hooks read the settings when they run, after
// the configuration has been loaded, so the gateway is the one the commands
// would call.
void RegisterCompletions(cli::Command& root);

// The model IDs to offer: the gateway's list (an empty one included) in its
// order without repeats, fetched under cfg with an overall limit of
// kCompletionTimeoutSeconds. When cfg has no API key, or the gateway cannot
// be reached or answers with an error, the built-in catalogue's IDs instead.
// Each candidate is the ID, followed by a tab and "channel · company" when the
// catalogue knows the ID.
std::vector<std::string> ModelIDCandidates(client::Config cfg);

// The values the filters can match: the catalogue's provider keys and channel
// names, each list followed by "unknown" (the value of records the catalogue
// lacks).
std::vector<std::string> ProviderCandidates();
std::vector<std::string> ChannelCandidates();

}  // namespace tolvex::cmd
