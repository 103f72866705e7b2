// One configuration file reader on arbitrary bytes; which one is fixed at
// build time by TOLVEX_FUZZ_CONFIG_TYPE. Whatever a reader accepts must keep
// its promises: every key lower-cased at every level, nesting within
// kMaxNesting, and every value convertible to a setting's text and truth.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/config/format.h"
#include "platform/config/value.h"
#include "platform/text/unicode.h"

namespace {

namespace config = tolvex::config;
using tolvex::fuzz::Check;

void Walk(const config::Value& v, int depth);

void WalkMap(const config::Map& m, int depth) {
  Check(depth <= config::kMaxNesting + 1, "a reader nests deeper than it promises");
  for (const auto& [key, value] : m) {
    Check(tolvex::text::ToLower(key) == key, "a key that is not lower-cased", key);
    Check(m.Find(key) == &value, "a key that does not find its own value", key);
    Walk(value, depth + 1);
  }
}

void Walk(const config::Value& v, int depth) {
  (void)config::ToText(v);
  (void)config::ToBool(v);
  if (v.kind == config::Value::Kind::kMap) WalkMap(v.map, depth);
  if (v.kind == config::Value::Kind::kList) {
    Check(depth <= config::kMaxNesting + 1, "a reader nests deeper than it promises");
    for (const config::Value& item : v.list) Walk(item, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto parsed = config::ParseAs(TOLVEX_FUZZ_CONFIG_TYPE, in);
  if (parsed.ok()) {
    WalkMap(parsed.value(), 0);
  } else {
    Check(!parsed.error().message().empty(), "a failure without a message");
  }
  return 0;
}
