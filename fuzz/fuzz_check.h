#pragma once
// The one way a fuzz target reports a broken property: a message on standard
// error and abort(), which libFuzzer records as a crash with its input.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tolvex::fuzz {

// Aborts with `what` (and the texts that show why) unless `ok`.
inline void Check(bool ok, std::string_view what, std::string_view a = {},
                  std::string_view b = {}) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %.*s\n  first:  %.*s\n  second: %.*s\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace tolvex::fuzz
