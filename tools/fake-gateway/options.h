// Command-line options of the fake gateway.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fake {

struct Options {
  int port = 0;
  std::string key = "test-key";
  std::string scenario_path;
  int threads = 8;
  std::optional<long long> models_count;           // list of generated IDs
  std::optional<std::vector<std::string>> models;  // list given on the command line
  std::optional<int> delay_ms;
  std::optional<int> chunks;
  std::optional<int> chunk_delay_ms;
  bool real_shapes = false;  // --shape real
  bool flush_each = false;   // --flush-each
  bool help = false;
};

// Parses argv; returns false and fills *err on an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options* out, std::string* err);

extern const char kUsage[];

}  // namespace fake
