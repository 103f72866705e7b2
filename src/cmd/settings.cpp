#include "cmd/settings.h"

#include "platform/term/color.h"

namespace tolvex::cmd {

config::Store& Settings() {
  static config::Store store;
  return store;
}

std::optional<client::Config> GatewaySettings(std::string_view missing_key_message) {
  client::Config cfg;
  cfg.BaseURL = Settings().GetString("base-url");
  cfg.APIKey = Settings().GetString("api-key");
  if (cfg.APIKey.empty()) {
    term::ColorPrintf(term::Color::kRed, missing_key_message);
    return std::nullopt;
  }
  return cfg;
}

}  // namespace tolvex::cmd
