#pragma once
// The program's settings: the one configuration store of the process, and
// the gateway settings preamble with which every command body starts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/client.h"
#include "platform/config/store.h"

namespace tolvex::cmd {

// The process-wide configuration store. Set up by the root command and
// initConfig on the main thread before any body runs; only read afterwards.
config::Store& Settings();

// The client's overall time limit when no source sets "http-timeout".
inline constexpr std::int64_t kDefaultHttpTimeoutSeconds = 60;

// The gateway settings of the command line: BaseURL from "base-url", APIKey
// from "api-key", Timeout from "http-timeout" (whole seconds, 60 unless set).
// When the key is empty, prints missing_key_message in red exactly as it is
// (a line feed added) and returns nothing; so too, with its own red message,
// when "http-timeout" is not a whole number of at least 1. The body then ends
// with status 1, before any request.
std::optional<client::Config> GatewaySettings(std::string_view missing_key_message);

}  // namespace tolvex::cmd
