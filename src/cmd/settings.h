#pragma once
// The program's settings: the one configuration store of the process, and
// the gateway settings preamble with which every command body starts.

#include <optional>
#include <string_view>

#include "client/client.h"
#include "platform/config/store.h"

namespace tolvex::cmd {

// The process-wide configuration store. Set up by the root command and
// initConfig on the main thread before any body runs; only read afterwards.
config::Store& Settings();

// The gateway settings of the command line: BaseURL from "base-url", APIKey
// from "api-key", Timeout 0 (NewClient raises it to 60 seconds). When the
// key is empty, prints missing_key_message in red exactly as it is (a line
// feed added) and returns nothing: the body then ends with status 1.
std::optional<client::Config> GatewaySettings(std::string_view missing_key_message);

}  // namespace tolvex::cmd
