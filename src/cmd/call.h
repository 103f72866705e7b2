#pragma once
// The "call" command: one prompt to one model, streamed or as one JSON line.

#include <cstdint>
#include <string>

#include "cmd/settings.h"

namespace tolvex::cmd {

// The flag values of "call", written by the framework before the body runs.
// Each default here is also the flag's.
struct CallFlags {
  std::string callMessage;
  std::string callSystem;
  std::int64_t callMaxTokens = 2048;
  double callTemperature = 0.7;
  bool callStream = true;
  bool callJSON = false;
};

// The body for one model ID: the gateway settings preamble, the prompt from
// --message or standard input, then one exchange over the gateway client
// (client::NewClient). Returns 1 once the failure (missing key, no prompt, a failed
// call) has been printed in red, else 0.
int runCall(const CallFlags& flags, const std::string& model);

}  // namespace tolvex::cmd
