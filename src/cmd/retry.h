#pragma once
// --retry-failed: a results file written by --save read back for the models
// it records as failed, and the same file brought up to date with their new
// records.

#include <optional>
#include <string>
#include <vector>

#include "cmd/result.h"
#include "platform/json/value.h"

namespace tolvex::cmd {

// A results file as --retry-failed reads it.
struct RetrySource {
  std::string path;
  // The IDs of the records with "success" false, once each, in file order.
  std::vector<std::string> failed;
  // Every record as it was read, for the merge.
  std::vector<json::Value> entries;
};

// Reads the results file at path: the indented array that --save writes
// (the original record or the extended one) or JSON lines. Every record must
// be an object with a non-empty text "model" and a truth value "success".
// On failure prints a red error naming the file and returns nothing, so
// that the command ends with 1 before any request.
std::optional<RetrySource> ReadRetrySource(const std::string& path);

// True when `save` names the file that source was read from.
bool SameFile(const RetrySource& source, const std::string& save);

// The saved file after a retry: every record of source in its place, except
// that the records of each retried model are replaced, where its first one
// stood, by that model's records of `retried` (in their order). Indented as
// ResultsJSON writes, with no line feed at the end.
std::string MergedJSON(const RetrySource& source, const std::vector<Result>& retried);

}  // namespace tolvex::cmd
