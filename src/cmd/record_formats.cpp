/*
 * Turns call results into NDJSON, CSV or Markdown text by walking the field table instead of
 * naming members. Columns picks the table's rows for a whole list, and FieldText renders one
 * member for both tabular forms. RecordStream uses RecordLine to write records while calls are
 * still finishing, whereas the CSV and Markdown functions need the complete list.
 */
#include "cmd/record_formats.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <span>

#include "cmd/tally.h"
#include "platform/json/writer.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/text/format.h"
#include "platform/text/markup.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

// The member's value as plain text, or nothing for an absent optional one.
// Durations are nanoseconds unless `rounded`, then their text form rounded
// to the millisecond.
std::optional<std::string> FieldText(const json::Field& f, const Result& r, bool rounded) {
  const void* m = f.In(&r);
  if (f.optional != nullptr) {
    if (!f.optional->present(m)) return std::nullopt;
    // Until here m addresses the std::optional itself; the casts below need the address of the
    // value inside it.
    m = f.optional->get(m);
  }
  switch (f.type) {
    case json::FieldType::kString:
      return *static_cast<const std::string*>(m);
    case json::FieldType::kInt64:
      return std::to_string(*static_cast<const int64_t*>(m));
    case json::FieldType::kBool:
      return *static_cast<const bool*>(m) ? "true" : "false";
    case json::FieldType::kDuration: {
      const nanoseconds d = *static_cast<const nanoseconds*>(m);
      // 1,234,567 ns is rounded to 1 ms here, while the unrounded branch gives "1234567".
      if (rounded) return term::FormatDuration(term::RoundToMillisecond(d));
      return std::to_string(d.count());
    }
    case json::FieldType::kDouble: {
      json::Writer w;  // the shortest form that reads back, as in JSON
      w.Double(*static_cast<const double*>(m));
      return w.str();
    }
    default:  // the record has no nested members
      return std::string();
  }
}

void AppendCsvField(std::string* out, std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(s);
    return;
  }
  *out += '"';
  for (char c : s) {
    // A quotation mark is written twice: a"b becomes "a""b".
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

// Members left out of the Markdown table: the answer and the reasoning are
// too long for a cell, and the latency's text form repeats the latency.
bool InMarkdownTable(const json::Field& f) {
  return f.key != "content" && f.key != "reasoning" && f.key != "response_time";
}

std::string Rounded(nanoseconds d) { return term::FormatDuration(term::RoundToMillisecond(d)); }

}  // namespace

// Matches exact lower-case names; on false *format keeps its old value.
bool ParseRecordFormat(std::string_view name, RecordFormat* format) {
  if (name == "ndjson") {
    *format = RecordFormat::kNdjson;
  } else if (name == "csv") {
    *format = RecordFormat::kCsv;
  } else if (name == "markdown") {
    *format = RecordFormat::kMarkdown;
  } else {
    return false;
  }
  return true;
}

// JSON escapes line feeds inside strings, so the one added here is the only one and a record stays
// on one line.
std::string RecordLine(const Result& r) {
  json::Writer w;
  json::WriteRecord(w, kResultTable, &r);
  std::string line = w.TakeText();
  line += '\n';
  return line;
}

// The members that are columns of a table of results: every member, the
// measured ones only when a record carries one of them.
std::span<const json::Field> Columns(const std::vector<Result>& results) {
  // One measured member in one record widens the table for all: 21 columns instead of the first
  // 12. An empty list gives 12. The class and warning columns lie before the cut, so they appear
  // even when no record fills them.
  for (const Result& r : results) {
    for (std::size_t i = kFirstMeasuredField; i < std::size(kResultFields); ++i) {
      const json::Field& f = kResultFields[i];
      if (f.optional != nullptr && f.optional->present(f.In(&r))) return kResultFields;
    }
  }
  return std::span<const json::Field>(kResultFields).first(kFirstMeasuredField);
}

std::string ResultsCSV(const std::vector<Result>& results) {
  std::string out;
  bool first = true;
  const std::span<const json::Field> columns = Columns(results);
  for (const json::Field& f : columns) {
    if (!first) out += ',';
    first = false;
    AppendCsvField(&out, f.key);
  }
  out += "\r\n";
  for (const Result& r : results) {
    first = true;
    for (const json::Field& f : columns) {
      if (!first) out += ',';
      first = false;
      // An absent member still takes its place as an empty field, so each row has as many fields
      // as the header.
      AppendCsvField(&out, FieldText(f, r, /*rounded=*/false).value_or(""));
    }
    out += "\r\n";
  }
  return out;
}

std::string ResultsMarkdown(const std::vector<Result>& results) {
  Tally all;
  std::map<std::string, Tally> channels;
  for (const Result& r : results) {
    all.Add(r);
    channels[r.Channel].Add(r);
  }
  std::string out = "## call-all 结果\n\n";
  out += text::Sprintf("总计: %d | 成功: %d | 失败: %d | 平均延迟: %s\n\n", all.count,
                       all.successes, all.count - all.successes, Rounded(all.Mean()));
  out += "| 渠道 | 成功 | 总数 | 平均延迟 |\n| --- | ---: | ---: | ---: |\n";
  for (const auto& [name, t] : channels) {
    out += text::Sprintf("| %s | %d | %d | %s |\n", text::EscapeMarkdownCell(name), t.successes,
                         t.count, Rounded(t.Mean()));
  }
  out += "\n|";
  std::string rule = "|";
  const std::span<const json::Field> columns = Columns(results);
  for (const json::Field& f : columns) {
    if (!InMarkdownTable(f)) continue;
    out += text::Sprintf(" %s |", f.key);
    // Grows in step with the header, so both rows have the same number of cells.
    rule += " --- |";
  }
  out += "\n" + rule + "\n";
  // Sorts positions instead of records: results is const, and the records with their long texts
  // stay where they are.
  std::vector<std::size_t> order(results.size());
  std::iota(order.begin(), order.end(), 0);
  // Successes of 200 ms and 100 ms at positions 0 and 2 and a failure of 50 ms at 1 give the order
  // 2, 0, 1. Repeated calls of a model that tie on latency keep their list order.
  std::stable_sort(order.begin(), order.end(), [&results](std::size_t i, std::size_t j) {
    const Result& a = results[i];
    const Result& b = results[j];
    if (a.Success != b.Success) return a.Success;
    // Compares full nanoseconds, so rows that show the same rounded latency may still be ordered
    // by a smaller difference.
    if (a.Latency != b.Latency) return a.Latency < b.Latency;
    return a.Model < b.Model;
  });
  for (std::size_t i : order) {
    out += "|";
    for (const json::Field& f : columns) {
      if (!InMarkdownTable(f)) continue;
      out += " " +
             text::EscapeMarkdownCell(FieldText(f, results[i], /*rounded=*/true).value_or("")) +
             " |";
    }
    out += "\n";
  }
  return out;
}

}  // namespace tolvex::cmd

namespace tolvex::cmd {

// inner is borrowed and may be null; when given, it must outlive this object.
RecordStream::RecordStream(FanOutProgress* inner, bool lines) : inner_(inner), lines_(lines) {}

void RecordStream::CallStarted() {
  if (inner_ != nullptr) inner_->CallStarted();
}

void RecordStream::CallFinished(const Result& r, std::string_view line) {
  if (lines_) {
    term::OutNow(RecordLine(r));
    // Calls may finish on several threads, so the count is atomic; relaxed order is enough because
    // no other data is published through it.
    written_.fetch_add(1, std::memory_order_relaxed);
  }
  if (inner_ != nullptr) {
    inner_->CallFinished(r, line);
  } else {
    // With no inner listener the progress line is written here, to standard error, so it cannot
    // mix with the records.
    term::Err(line);
  }
}

}  // namespace tolvex::cmd
