#include "cmd/settings.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/term/color.h"
#include "platform/text/quote.h"

namespace tolvex::cmd {

config::Store& Settings() {
  static config::Store store;
  return store;
}

namespace {

// "http-timeout" as whole seconds: the decimal digits of an integer of at
// least 1, a "+" allowed in front as the flag's parser allows it; nullopt for
// any other text, a fraction or a number too large included.
std::optional<std::int64_t> WholeSeconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds < 1) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::optional<client::Config> GatewaySettings(std::string_view missing_key_message) {
  client::Config cfg;
  cfg.BaseURL = Settings().GetString("base-url");
  cfg.APIKey = Settings().GetString("api-key");
  if (cfg.APIKey.empty()) {
    term::ColorPrintf(term::Color::kRed, missing_key_message);
    return std::nullopt;
  }
  // No source at all (a store without the flag's binding) gives the default.
  const std::optional<config::Value> setting = Settings().Get("http-timeout");
  const std::string timeout =
      setting ? config::ToText(*setting) : std::to_string(kDefaultHttpTimeoutSeconds);
  const std::optional<std::int64_t> seconds = WholeSeconds(timeout);
  if (!seconds) {
    term::ColorPrintf(term::Color::kRed, "错误: --http-timeout 必须是大于 0 的整数(秒)，当前值: %s",
                      text::Quote(timeout));
    return std::nullopt;
  }
  cfg.Timeout = *seconds;
  return cfg;
}

}  // namespace tolvex::cmd
