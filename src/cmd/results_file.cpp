#include "cmd/results_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <string_view>
#include <utility>

#include "cmd/result.h"
#include "platform/config/config_file.h"
#include "platform/json/first_value.h"
#include "platform/json/pull_reader.h"
#include "platform/json/table.h"

namespace tolvex::cmd {
namespace {

// The members of the saved record (cmd/result.h) that a comparison reads,
// under the names and types of the record's own table; the rest (the answer,
// the reasoning, the token counts...) is skipped as read, unchecked.
constexpr std::string_view kComparedKeys[] = {
    "model",       "provider", "channel", "latency",      "error", "success",
    "error_class", "warning",  "ttft",    "tokens_per_s", "run",
};

// The rows of kResultFields named in kComparedKeys, in that order. A name the
// record has no row for fails the build.
constexpr std::array<json::Field, std::size(kComparedKeys)> ComparedFields() {
  std::array<json::Field, std::size(kComparedKeys)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json::Field* row = std::ranges::find(kResultFields, kComparedKeys[i], &json::Field::key);
    if (row == std::end(kResultFields)) throw "the saved record has no such member";
    rows[i] = *row;
  }
  return rows;
}
constexpr std::array kComparedFields = ComparedFields();
constexpr json::Table kComparedTable{kResultTable.name, kComparedFields};

// What a comparison keeps of a record read through kComparedTable.
RecordedCall Recorded(Result&& r) {
  RecordedCall c;
  c.Model = std::move(r.Model);
  c.Provider = std::move(r.Provider);
  c.Channel = std::move(r.Channel);
  c.Latency = r.Latency.count();
  c.Error = std::move(r.Error);
  c.Success = r.Success;
  c.ErrorClass = std::move(r.ErrorClass).value_or("");
  c.Warning = std::move(r.Warning).value_or("");
  c.Ttft = r.Ttft.value_or(std::chrono::nanoseconds(0)).count();
  c.TokensPerS = r.TokensPerS.value_or(0);
  c.Run = r.Run.value_or(0);
  return c;
}

// The array form is read as the one member of an object, so that the
// record table drives the elements too. Each element is handed over as soon
// as it is read, so only what a comparison keeps of it stays in memory.
struct RecordedRun {
  std::vector<Result> records;
};
constexpr json::Field kRecordedRunFields[] = {
    json::List<&RecordedRun::records>("results", &kComparedTable),
};
constexpr json::Table kRecordedRunTable{"results", kRecordedRunFields};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t FirstNonBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

bool ParseArray(std::string_view text, std::vector<RecordedCall>* out, std::string* reason) {
  // The array is fed to the reader as the value of the wrapper's member. The
  // wrapper is closed only after a complete array, so that an array cut short
  // fails as the end of input it is, not at the wrapper's brace.
  json::FirstValueScanner scanner;
  const bool complete = scanner.Feed(text);
  int piece = 0;
  json::PullReader reader([&](std::string* buf) {
    switch (piece++) {
      case 0:
        buf->append("{\"results\":");
        return true;
      case 1:
        buf->append(text);
        return true;
      case 2:
        if (!complete) return false;
        buf->append("}");
        return true;
      default:
        return false;
    }
  });
  std::vector<RecordedCall> records;
  reader.StreamList(
      &kRecordedRunFields[0],
      [&](void* list) {
        auto& read = *static_cast<std::vector<Result>*>(list);
        records.push_back(Recorded(std::move(read.back())));
        read.pop_back();
        return Error::Ok();
      },
      [&] { records.clear(); });
  RecordedRun run;
  const Error err = reader.Read(kRecordedRunTable, &run, json::ParseMode::kWholeInput);
  if (!err.ok()) {
    *reason = err.message();
    return false;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].Model.empty()) {
      *reason = "record " + std::to_string(i + 1) + " has no model";
      return false;
    }
  }
  *out = std::move(records);
  return true;
}

bool ParseLines(std::string_view text, std::vector<RecordedCall>* out, std::string* reason) {
  std::vector<RecordedCall> records;
  const bool read = ForEachRecordLine(text, [&](std::string_view line, const std::string& where) {
    if (line[FirstNonBlank(line)] != '{') {
      *reason = where + "not a JSON object";
      return false;
    }
    Result rec;
    json::PullReader reader(line);
    const Error err = reader.Read(kComparedTable, &rec, json::ParseMode::kWholeInput);
    if (!err.ok()) {
      *reason = where + err.message();
      return false;
    }
    if (rec.Model.empty()) {
      *reason = where + "record has no model";
      return false;
    }
    records.push_back(Recorded(std::move(rec)));
    return true;
  });
  if (!read) return false;
  *out = std::move(records);
  return true;
}

}  // namespace

bool ForEachRecordLine(std::string_view text, const RecordLineFn& each) {
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (FirstNonBlank(line) == line.size()) continue;
    if (!each(line, "line " + std::to_string(line_no) + ": ")) return false;
  }
  return true;
}

bool ParseResults(std::string_view text, std::vector<RecordedCall>* out, std::string* reason) {
  const std::size_t start = FirstNonBlank(text);
  if (start == text.size()) {
    *reason = "empty file";
    return false;
  }
  if (text[start] == '[') return ParseArray(text, out, reason);
  if (text[start] == '{') return ParseLines(text, out, reason);
  *reason = "neither a JSON array nor JSON lines";
  return false;
}

bool ReadResultsFile(const std::string& path, std::vector<RecordedCall>* out,
                     ResultsFileError* err) {
  bool too_large = false;
  ErrorOr<std::string> data = config::ReadWholeFile(path, kResultsFileLimit, &too_large);
  if (!data.ok()) {
    *err = {ResultsFileFault::kUnreadable, data.error().message()};
    return false;
  }
  std::string reason;
  if (!ParseResults(data.value(), out, &reason)) {
    *err = {ResultsFileFault::kNotResults, std::move(reason)};
    return false;
  }
  return true;
}

}  // namespace tolvex::cmd
