// The scenario: which models the fake offers and how it answers each of
// them, read from a JSON file and the command-line shortcuts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fake {

// How chat requests for one model are answered. Unset members fall back to
// the scenario's "default" entry, then to the built-in behaviour.
struct Behaviour {
  std::optional<int> delay_ms;                         // before the header block
  std::optional<int> status;                           // with `body`: a fixed answer
  std::optional<std::string> body;                     // fixed answer body (whole and stream)
  std::optional<long long> body_repeat;                // `body` written this many times
  std::optional<std::string> content_type;             // of a fixed answer
  std::optional<std::string> raw_body;                 // 200 whole answer with these bytes
  std::optional<std::vector<std::string>> raw_stream;  // 200 stream body, one chunk per item
  std::optional<std::string> content;                  // answer text
  std::optional<long long> content_repeat;             // text repeated, streamed as one piece
  std::optional<std::vector<std::string>> chunks;      // stream pieces (text = their concatenation)
  std::optional<int> chunk_count;                      // generated pieces "t1 ", "t2 ", ...
  std::optional<int> chunk_delay_ms;                   // between stream pieces
  std::optional<long long> close_after_bytes;          // cut the body after this many bytes
  std::optional<bool> reset_before_headers;
  std::optional<int> stall_after_headers_ms;
  std::optional<int> no_newline_stream_ms;  // stream bytes without a line feed first
  std::optional<long long> prompt_tokens;
  std::optional<long long> completion_tokens;
  std::optional<double> random_failure_ratio;  // share of models given a random fault
  std::optional<uint64_t> seed;
  std::optional<int> slow_ms;                                // delay of the "slow" random fault
  std::optional<std::vector<std::string>> reasoning_chunks;  // streamed before the answer
  std::optional<bool> stream_usage;           // usage event when asked for; default true
  std::optional<bool> refuse_stream_options;  // 400 to a request with "stream_options"
};

// Members of `over` that are set win over those of `base`.
Behaviour Merge(const Behaviour& base, const Behaviour& over);

// The random faults a model can be given (see PickFault).
enum class Fault { kNone, kStatus500, kReset, kSlow, kMalformed };
const char* FaultName(Fault f);

// The fault of `model` under `b`: a pure function of the seed and the model
// ID, so every run and every request agrees on it.
Fault PickFault(const Behaviour& b, const std::string& model);

struct Scenario {
  std::vector<std::string> models;  // the list served at /v1/models, in order
  std::optional<int> models_status;
  std::optional<std::string> models_body;
  int models_delay_ms = 0;
  bool real_shapes = false;  // list entries, answers and chunks as hosted services shape them
  Behaviour defaults;
  std::unordered_map<std::string, Behaviour> per_model;  // already merged over defaults
  std::unordered_set<std::string> known;                 // models accepted by chat

  // The behaviour for `model`.
  const Behaviour& For(const std::string& model) const;
  // Rebuilds `known` and merges every per-model entry over `defaults`.
  void Finish();
};

// Reads the JSON scenario at `path` into *out (whose fields keep their
// values where the file is silent). Returns false and fills *err on an
// unreadable file, a JSON syntax error, an unknown key or a wrong type.
bool LoadScenario(const std::string& path, Scenario* out, std::string* err);

}  // namespace fake
