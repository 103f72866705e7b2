#pragma once
// What "compare" shows of a Comparison: the text for a person, the JSON
// object for scripts, and Markdown for a pull request or an issue.

#include <string>

#include "cmd/compare_runs.h"

namespace tolvex::cmd {

// Writes the comparison to standard output: a title, the two files, one
// section per non-empty list (new failures, recovered, still failing,
// added, gone, changes with regressions marked) and the summary line.
void PrintComparison(const Comparison& cmp);

// The comparison as one indented JSON object: new_failures, recovered,
// still_failing, regressions, added, gone, changes, summary. No line feed
// at the end.
std::string ComparisonJSON(const Comparison& cmp);

// The comparison as Markdown: the counts, then a table per non-empty list.
// Every text from the files is escaped for a table cell. Ends with a line
// feed.
std::string ComparisonMarkdown(const Comparison& cmp);

// "+350ms" and "-1.2s": a difference of durations rounded to the
// millisecond, always signed ("+0s" for none).
std::string SignedDuration(int64_t delta_ns);

// "+41.2%" and "-3.0%": one digit after the point, always signed.
std::string SignedPercent(double percent);

}  // namespace tolvex::cmd
