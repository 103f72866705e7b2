#pragma once
// What call-all makes of the collected records (cmd/result.h): the report,
// the JSON text and the saved file. All of it runs on the command's thread once the fan-out has
// ended.

#include <string>
#include <string_view>
#include <vector>

#include "cmd/result.h"

namespace tolvex::cmd {

// The results as an indented JSON array in list order, with no line feed at
// the end.
std::string ResultsJSON(const std::vector<Result>& results);

// Writes ResultsJSON and a line feed to standard output.
void outputResultsJSON(const std::vector<Result>& results);

// Sorts results in place (successes first, each group by ascending latency;
// not stable) and writes the report to standard output: totals, per-channel
// counts, the five fastest successes, the failures when there are any (each
// with its class in brackets before the error when the record carries one),
// and an excerpt of every answer. results must not be empty.
void outputResultsTable(std::vector<Result>& results);

// Says on standard error, in yellow, when `filename` cannot be written as far
// as can be told before the run (io::CheckWritable): the calls still go out,
// and saveResults reports the failure again at the end.
void CheckSaveTarget(const std::string& filename);

// Writes ResultsJSON into what `filename` names (io::WriteFile: a new file
// gets bits 0644; an own single-link file is replaced whole; a FIFO, a device
// or a shared or foreign file is written in place) and reports on standard
// output: in green where it went, or in red why it could not be written. A
// failure changes nothing else. With report_on_stderr the report goes to
// standard error instead, without the empty line before it.
void saveResults(const std::vector<Result>& results, const std::string& filename,
                 bool report_on_stderr = false);

// saveResults for a document already made (a merged file of --retry-failed).
void SaveDocument(std::string_view document, const std::string& filename,
                  bool report_on_stderr = false);

}  // namespace tolvex::cmd
