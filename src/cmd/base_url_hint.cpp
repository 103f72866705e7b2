/*
 * Turns a 404 into advice: cuts the base URL's ending and, if something was cut and something
 * remains, prints the shorter URL.
 */
#include "cmd/base_url_hint.h"

#include "platform/term/color.h"

namespace tolvex::cmd {
namespace {

constexpr std::string_view kVersionSuffix = "/v1";

std::string_view WithoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string TrimmedBaseURL(std::string_view base_url) {
  std::string_view trimmed = WithoutTrailingSlashes(base_url);
  if (trimmed.ends_with(kVersionSuffix)) {
    // "host//v1/" arrives here as "host//v1", becomes "host/", then "host"; an earlier "/v1" would
    // stay.
    trimmed = WithoutTrailingSlashes(trimmed.substr(0, trimmed.size() - kVersionSuffix.size()));
  }
  // Cuts happen only at the end, so equal sizes mean nothing changed.
  if (trimmed.size() == base_url.size()) return "";
  return std::string(trimmed);
}

void HintBaseURL(const Error& err, std::string_view base_url, std::string_view requested) {
  if (!err.Is(ErrorKind::kHttpStatus) || err.status() != 404) return;
  const std::string trimmed = TrimmedBaseURL(base_url);
  if (trimmed.empty()) return;
  std::string hint = "提示: 请求的地址是 ";
  hint.append(requested).append("，请将基础URL 改为 ").append(trimmed);
  // trimmed is a prefix of base_url, so this substring is exactly the removed ending, such as
  // "/v1/".
  hint.append(" (去掉末尾的 ").append(base_url.substr(trimmed.size())).append(")");
  term::ColorPrintf(term::Color::kYellow, hint);
}

}  // namespace tolvex::cmd
