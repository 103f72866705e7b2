#pragma once
// The JSON document that a call-all --json run prints after its run header
// and progress lines (and before the save message, if any).

#include <nlohmann/json.hpp>
#include <string>

namespace e2e {

// The array from the first line "[" to the last line "]"; a discarded value
// when there is none or it does not parse.
inline nlohmann::json JsonPart(const std::string& out) {
  const std::size_t begin = out.find("\n[\n");
  const std::size_t end = out.rfind("\n]\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    return nlohmann::json::value_t::discarded;
  }
  return nlohmann::json::parse(out.substr(begin + 1, end + 2 - begin), nullptr, false);
}

}  // namespace e2e
