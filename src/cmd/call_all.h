#pragma once
// The "call-all" command: one prompt to every listed model that passes the
// filters, at most --workers at once, then the report, the JSON or the save.

#include <cstdint>
#include <string>

#include "cmd/gates.h"
#include "cmd/settings.h"
#include "filter/selection.h"

namespace tolvex::cmd {

// The flag values of "call-all", written by the framework before the body
// runs. Each default here is also the flag's.
struct CallAllFlags {
  std::string callAllProvider;
  std::string callAllChannel;
  std::int64_t callAllWorkers = 10;
  std::int64_t callAllTimeout = 60;
  std::string callAllMessage;
  std::string callAllSystem;
  bool callAllJSON = false;
  std::string callAllSave;
  std::string callAllFormat;                // --format: ndjson, csv or markdown on stdout
  std::string callAllHTML;                  // --html: the page of the run, written to this file
  filter::SelectionFlags callAllSelection;  // --match, --exclude, --capability
  GateFlags callAllGates;                   // --max-latency, --max-ttft, --min-success, --fail-on
  std::string callAllJUnit;                 // --junit: a JUnit XML report of the calls
  std::string callAllRetryFailed;           // --retry-failed: a results file saved before
  bool callAllStream = false;               // --stream: measured streamed calls
  std::int64_t callAllRepeat = 1;           // --repeat: recorded calls per model
  std::int64_t callAllWarmup = 0;           // --warmup: unrecorded calls per model first
  std::string callAllSort;                  // --sort: ttft, latency, tps or name

  // Whether the run measures its calls (--stream, --repeat or --warmup given).
  bool measuring() const { return callAllStream || callAllRepeat != 1 || callAllWarmup != 0; }
};

// The body: the gateway settings preamble, the prompt, the targets from the
// gateway's list, the fan-out over the gateway client (client::NewClient),
// then the output. Single calls that fail are part of the outcome; only the failures
// before the fan-out (printed in red) end the run with 1. A stop signal
// during the fan-out or the output ends it early but keeps what it has: the
// calls in flight are canceled, the rest are not made, the report or JSON
// and the save cover every target, and the status is 128 + the signal's
// number. A second Ctrl-C or SIGTERM ends the process at once (see
// InterruptWatch). With gates, their lines end the run and a failed gate
// gives 1 (a stop signal's status still wins). Otherwise 0. With --format,
// standard output carries only the records in that form (record_formats.h)
// and everything else the run prints goes to standard error; --format with
// --json, or an unknown format, is refused in red with 1 before anything
// else.
int runCallAll(const CallAllFlags& flags);

}  // namespace tolvex::cmd
