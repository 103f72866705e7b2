#include "cmd/settings.h"

#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {

config::Store& Settings() {
  static config::Store store;
  return store;
}

client::Config GatewaySettings(std::string_view missing_key_message) {
  client::Config cfg;
  cfg.BaseURL = Settings().GetString("base-url");
  cfg.APIKey = Settings().GetString("api-key");
  if (cfg.APIKey.empty()) {
    term::ColorPrintf(term::Color::kRed, missing_key_message);
    term::Exit(1);
  }
  return cfg;
}

}  // namespace tolvex::cmd
