/*
 * Reads a saved run back to find which models failed, and later merges their new results into the
 * old document. ReadRetrySource checks the text twice, first as typed records and then as JSON
 * trees, and keeps the trees. MergedJSON writes the trees of models that were not retried straight
 * back out, so those records do not pass through Result. Members are read without a null check,
 * which holds only because CheckEntry has passed each entry.
 */
#include "cmd/retry.h"

#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "cmd/results_file.h"
#include "platform/config/config_file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/term/color.h"
#include "platform/term/visible.h"

namespace tolvex::cmd {
namespace {

// The pointer leads into v, so it is valid only while v lives and its members stay unchanged. Of
// two members with the same key the first is taken.
const json::Value* MemberOf(const json::Value& v, std::string_view key) {
  for (const auto& [k, m] : v.members) {
    if (k == key) return &m;
  }
  return nullptr;
}

// Checks one record's shape; false with *reason set when it is no record of ours.
bool CheckEntry(const json::Value& v, const std::string& where, std::string* reason) {
  if (v.kind != json::Value::Kind::kObject) {
    *reason = where + "not a JSON object";
    return false;
  }
  const json::Value* model = MemberOf(v, "model");
  if (model == nullptr || model->kind != json::Value::Kind::kString || model->text.empty()) {
    *reason = where + "record has no model";
    return false;
  }
  // A missing flag is refused rather than taken as false, since false would put the model on the
  // list to be called again.
  const json::Value* success = MemberOf(v, "success");
  if (success == nullptr || success->kind != json::Value::Kind::kBool) {
    *reason = where + "record has no success";
    return false;
  }
  return true;
}

// The records of text as trees: the elements of an array, or one per
// non-blank line.
bool ParseEntries(std::string_view text, std::vector<json::Value>* out, std::string* reason) {
  // On failure out may already hold some entries; the caller then drops the whole source.
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text[start] == '[') {
    ErrorOr<json::Value> doc = json::Parse(text, json::ParseMode::kWholeInput);
    if (!doc.ok()) {
      *reason = doc.error().message();
      return false;
    }
    *out = std::move(doc.value().items);
    for (std::size_t i = 0; i < out->size(); ++i) {
      if (!CheckEntry((*out)[i], "record " + std::to_string(i + 1) + ": ", reason)) return false;
    }
    return true;
  }
  return ForEachRecordLine(text, [&](std::string_view line, const std::string& where) {
    ErrorOr<json::Value> v = json::Parse(line, json::ParseMode::kWholeInput);
    if (!v.ok()) {
      *reason = where + v.error().message();
      return false;
    }
    if (!CheckEntry(v.value(), where, reason)) return false;
    out->push_back(std::move(v).value());
    return true;
  });
}

}  // namespace

std::optional<RetrySource> ReadRetrySource(const std::string& path) {
  bool too_large = false;
  ErrorOr<std::string> data = config::ReadWholeFile(path, kResultsFileLimit, &too_large);
  if (!data.ok()) {
    term::ColorPrintf(term::Color::kRed, "错误: 无法读取结果文件 %s: %s", term::Visible(path),
                      term::Visible(data.error().message()));
    return std::nullopt;
  }
  // The reader of saved runs says first what is wrong with a damaged file;
  // the trees are then kept for the merge.
  std::vector<RecordedCall> records;
  std::string reason;
  RetrySource source;
  source.path = path;
  if (!ParseResults(data.value(), &records, &reason) ||
      !ParseEntries(data.value(), &source.entries, &reason)) {
    term::ColorPrintf(term::Color::kRed, "错误: %s 不是 call-all 保存的结果文件: %s",
                      term::Visible(path), term::Visible(reason));
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (const json::Value& e : source.entries) {
    // One failed record is enough to list a model, even beside a successful one: records a failed,
    // b ok, a ok, a failed give the list a.
    if (MemberOf(e, "success")->boolean) continue;
    const std::string& model = MemberOf(e, "model")->text;
    if (seen.insert(model).second) source.failed.push_back(model);
  }
  return source;
}

bool SameFile(const RetrySource& source, const std::string& save) {
  if (save == source.path) return true;
  // The error code form keeps a save path that does not exist yet from throwing; the answer is
  // then false.
  std::error_code ec;
  return std::filesystem::equivalent(source.path, save, ec) && !ec;
}

std::string MergedJSON(const RetrySource& source, const std::vector<Result>& retried) {
  std::map<std::string, std::vector<const Result*>> by_model;
  for (const Result& r : retried) by_model[r.Model].push_back(&r);
  json::Writer w(json::Writer::Style::kIndented);
  w.BeginArray();
  std::set<std::string> placed;
  // With source records a1 b1 a2 and retried a3 a4, the output is a3 a4 b1. The walk follows the
  // source alone, so a retried model absent from it is not written.
  for (const json::Value& e : source.entries) {
    const std::string& model = MemberOf(e, "model")->text;
    const auto it = by_model.find(model);
    if (it == by_model.end()) {
      w.Value(e);
      continue;
    }
    if (!placed.insert(model).second) continue;  // the model's other records go
    for (const Result* r : it->second) json::WriteRecord(w, kResultTable, r);
  }
  w.EndArray();
  return w.str();
}

}  // namespace tolvex::cmd
