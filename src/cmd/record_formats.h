#pragma once
// The call-all records in the forms of --format: one JSON object per line
// (ndjson), comma-separated values (csv) and Markdown. The columns and
// members come from the record's table (cmd/result.h), so a member added
// there shows in every form.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/fanout.h"
#include "cmd/result.h"

namespace tolvex::cmd {

enum class RecordFormat { kNone, kNdjson, kCsv, kMarkdown };

// The format named by a --format value ("ndjson", "csv", "markdown"); false
// for any other word.
bool ParseRecordFormat(std::string_view name, RecordFormat* format);

// One record as compact JSON with its members as --json writes them, and a
// line feed.
std::string RecordLine(const Result& r);

// RFC 4180: a header row of the member names, then one row per record in
// list order, each row ended by CR LF. A member that is absent is an empty
// field; a field holding a comma, a quotation mark, CR or LF is quoted, its
// quotation marks doubled. Durations are integer nanoseconds, as in JSON.
std::string ResultsCSV(const std::vector<Result>& results);

// The totals, success and mean latency per channel (means rounded to the
// millisecond), and a table with one row
// per record (successes first, each group by ascending latency, then by ID):
// every member but the answer, the reasoning and the latency's text form, durations rounded
// to the millisecond, texts escaped for a table cell. Ends with a line feed.
std::string ResultsMarkdown(const std::vector<Result>& results);

// The fan-out's listener while standard output carries records only: each
// progress line goes to standard error (through `inner`, the status line's
// listener, when there is one), and with `lines` each finished call's
// RecordLine goes to standard output at once, flushed, so that the records
// can be followed as they come. Thread-safe as FanOutProgress asks.
class RecordStream final : public FanOutProgress {
 public:
  RecordStream(FanOutProgress* inner, bool lines);
  void CallStarted() override;
  void CallFinished(const Result& r, std::string_view line) override;
  // How many records have been written; read once the fan-out has ended.
  std::size_t written() const { return written_.load(std::memory_order_relaxed); }

 private:
  FanOutProgress* const inner_;
  const bool lines_;
  std::atomic<std::size_t> written_{0};
};

}  // namespace tolvex::cmd
