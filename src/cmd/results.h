#pragma once
// The outcome of each model called by call-all, and what the command makes
// of the collected outcomes: the report, the JSON text and the saved file.
// All of it runs on the command's thread once the fan-out has ended.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex::cmd {

// One model's outcome; also the member order of its JSON form.
struct Result {
  std::string Model;                   // "model": the ID as the gateway lists it
  std::string Provider;                // "provider"
  std::string Channel;                 // "channel"
  std::string Content;                 // "content": first choice's text on success
  std::chrono::nanoseconds Latency{};  // "latency": nanoseconds as an integer
  int64_t TokensIn = 0;                // "tokens_in"
  int64_t TokensOut = 0;               // "tokens_out"
  std::string Error;                   // "error", left out when empty
  bool Success = false;                // "success"
  std::string ResponseTime;            // "response_time": Latency's text form, not rounded
};

// The results as an indented JSON array in list order, with no line feed at
// the end.
std::string resultsJSON(const std::vector<Result>& results);

// Writes resultsJSON and a line feed to standard output.
void outputResultsJSON(const std::vector<Result>& results);

// Sorts results in place (successes first, each group by ascending latency;
// not stable) and writes the report to standard output: totals, per-channel
// counts, the five fastest successes, the failures when there are any, and
// an excerpt of every answer. results must not be empty.
void outputResultsTable(std::vector<Result>& results);

// Writes resultsJSON into what `filename` names (io::WriteFile: a new file
// gets bits 0644; an own single-link file is replaced whole; a FIFO, a device
// or a shared or foreign file is written in place) and reports on standard
// output: in green where it went, or in red why it could not be written. A
// failure changes nothing else.
void saveResults(const std::vector<Result>& results, const std::string& filename);

}  // namespace tolvex::cmd
