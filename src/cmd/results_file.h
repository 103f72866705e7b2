#pragma once
// Reading a file of call-all results back: the indented JSON array that
// --save and --json write (with or without the members of the measurement
// and failure-class modes), or NDJSON, one record per line. Only the members
// a comparison needs are kept; answers and reasoning are skipped as read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tolvex::cmd {

// One recorded call as read from a results file. A member the file does not
// carry stays empty or 0 (a time of 0 and a speed of 0 mean "not measured").
struct RecordedCall {
  std::string Model;
  std::string Provider;
  std::string Channel;
  int64_t Latency = 0;  // nanoseconds
  std::string Error;
  bool Success = false;
  std::string ErrorClass;
  std::string Warning;
  int64_t Ttft = 0;       // nanoseconds to the first piece, streamed calls only
  double TokensPerS = 0;  // output speed, streamed calls only
  int64_t Run = 0;        // 1..N with repeats, else 0
};

// The largest results file read: 512 MiB, far above a run of ten thousand
// models with long answers, and a bound on what a wrong file can cost.
inline constexpr std::size_t kResultsFileLimit = std::size_t{512} << 20;

// How a read failed: the file could not be read at all, or it was read and
// holds something other than results.
enum class ResultsFileFault { kUnreadable, kNotResults };

struct ResultsFileError {
  ResultsFileFault fault;
  std::string reason;  // e.g. "open x.json: No such file or directory", "line 3: ..."
};

// Parses text as results: a JSON array of records when its first non-blank
// byte is "[", NDJSON (one record per non-blank line) when it is "{".
// Every record must be an object with a non-empty "model"; members of the
// wrong type fail the read. An empty array is a run without models.
// On failure *reason says what is wrong and where.
bool ParseResults(std::string_view text, std::vector<RecordedCall>* out, std::string* reason);

// What ForEachRecordLine calls per line: the line without its line feed, and
// "line N: " to put before what is wrong with it; false stops the walk.
using RecordLineFn = std::function<bool(std::string_view line, const std::string& where)>;

// Calls `each` for every line of text that holds more than spaces, tabs and
// carriage returns, in order, N counting every line from 1. Returns false as
// soon as `each` does, true otherwise.
bool ForEachRecordLine(std::string_view text, const RecordLineFn& each);

// Reads and parses the regular file at path (at most kResultsFileLimit bytes).
bool ReadResultsFile(const std::string& path, std::vector<RecordedCall>* out,
                     ResultsFileError* err);

}  // namespace tolvex::cmd
