#include "cmd/results.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "cmd/tally.h"
#include "platform/io/file.h"
#include "platform/json/writer.h"
#include "platform/sort_in_place.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"

namespace tolvex::cmd {

namespace {

using std::chrono::nanoseconds;
using term::Color;

// Model IDs and error texts are cut to fit their report columns; answers
// keep a longer excerpt, cut without the dots eating into it.
constexpr std::size_t kModelWidth = 38;
constexpr std::size_t kErrorWidth = 40;
constexpr std::size_t kExcerptBytes = 500;
constexpr std::size_t kFastestCount = 5;

constexpr std::string_view kStatsTitle = "                        统计信息";
constexpr std::string_view kAnswersTitle = "                        详细响应";

void PrintTotals(const Tally& all) {
  term::Out(text::Sprintf("总计: %d | %s: %d | %s: %d | 平均延迟: %s\n", all.count,
                          term::Colorize(Color::kGreen, "成功"), all.successes,
                          term::Colorize(Color::kRed, "失败"), all.count - all.successes,
                          term::FormatDuration(all.Mean())));
}

// One line per channel in byte order of the names (std::string compares
// bytes as unsigned, so upper case sorts before lower case).
void PrintChannels(const std::map<std::string, Tally>& channels) {
  term::ColorPrintf(Color::kGreen, "按渠道分布:");
  for (const auto& [name, t] : channels) {
    term::Out(text::Sprintf("  %-15s: %2d/%2d 成功, 平均 %s\n", name, t.successes, t.count,
                            term::FormatDuration(term::RoundToMillisecond(t.Mean()))));
  }
}

// Expects the sorted list, so the first successes are the fastest.
void PrintFastest(const std::vector<Result>& sorted) {
  term::ColorPrintf(Color::kGreen, "响应最快 (Top 5):");
  std::size_t shown = 0;
  for (const Result& r : sorted) {
    if (shown == kFastestCount) break;
    if (!r.Success) continue;
    term::Out(text::Sprintf("  %-40s %10s\n", term::Visible(term::truncate(r.Model, kModelWidth)),
                            term::FormatDuration(term::RoundToMillisecond(r.Latency))));
    ++shown;
  }
}

void PrintFailures(const std::vector<Result>& sorted) {
  term::Out("\n");
  term::ColorPrintf(Color::kRed, "失败的调用:");
  for (const Result& r : sorted) {
    if (r.Success) continue;
    // A record that carries its class shows it before the error.
    const std::string cls = r.ErrorClass ? "[" + *r.ErrorClass + "] " : "";
    term::Out(text::Sprintf("  %-40s %s%s\n", term::Visible(term::truncate(r.Model, kModelWidth)),
                            cls, term::Visible(term::truncate(r.Error, kErrorWidth))));
  }
}

// Successes first, each group by ascending latency; not stable.
void SortForReport(std::vector<Result>& results) {
  SortInPlace(results, [](const Result& a, const Result& b) {
    if (a.Success != b.Success) return a.Success;
    return a.Latency < b.Latency;
  });
}

// The answers are gathered and handed over a block at a time: at 10,000
// models, three calls to the output (each taking its lock) and a Sprintf per
// answer were most of the report's time.
void PrintAnswers(const std::vector<Result>& sorted) {
  term::PrintFramedTitle(kAnswersTitle);
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block, title;
  for (const Result& r : sorted) {
    if (!r.Success) continue;
    title.assign("\n【");
    term::AppendVisible(&title, r.Model);
    title.append("】(");
    title.append(r.Provider);
    title.push_back('/');
    title.append(r.Channel);
    title.append(") ");
    term::AppendDuration(&title, term::RoundToMillisecond(r.Latency));
    term::AppendColorLine(&block, Color::kGreen, title);
    const std::string_view content = r.Content;
    term::AppendVisible(&block, content.substr(0, kExcerptBytes));
    if (content.size() > kExcerptBytes) block += "...";
    block += '\n';
    if (block.size() >= kBlock) {
      term::Out(block);
      block.clear();
    }
  }
  term::Out(block);
}

}  // namespace

std::string ResultsJSON(const std::vector<Result>& results) {
  json::Writer w(json::Writer::Style::kIndented);
  w.BeginArray();
  for (const Result& r : results) json::WriteRecord(w, kResultTable, &r);
  w.EndArray();
  return w.str();
}

void outputResultsJSON(const std::vector<Result>& results) {
  std::string text = ResultsJSON(results);
  text += '\n';
  term::OutVisible(text);
}

void outputResultsTable(std::vector<Result>& results) {
  Tally all;
  std::map<std::string, Tally> channels;
  for (const Result& r : results) {
    all.Add(r);
    channels[r.Channel].Add(r);
  }
  SortForReport(results);

  term::Out("\n");
  term::PrintFramedTitle(kStatsTitle);
  PrintTotals(all);
  term::Out("\n");
  PrintChannels(channels);
  term::Out("\n");
  PrintFastest(results);
  if (all.successes < all.count) PrintFailures(results);
  term::Out("\n");
  PrintAnswers(results);
}

void CheckSaveTarget(const std::string& filename) {
  const Error err = io::CheckWritable(filename);
  if (err.ok()) return;
  term::Err(term::Colorize(Color::kYellow, "警告: 结果将无法保存: " + err.message()) + "\n");
}

void saveResults(const std::vector<Result>& results, const std::string& filename,
                 bool report_on_stderr) {
  SaveDocument(ResultsJSON(results), filename, report_on_stderr);
}

void SaveDocument(std::string_view document, const std::string& filename, bool report_on_stderr) {
  Error err = io::WriteFile(filename, document);
  if (report_on_stderr) {
    term::Err(err.ok() ? term::Colorize(Color::kGreen, "✓ 结果已保存到: " + filename) + "\n"
                       : term::Colorize(Color::kRed, "保存结果失败: " + err.message()) + "\n");
    return;
  }
  if (!err.ok()) {
    term::ColorPrintf(Color::kRed, "保存结果失败: %v", err);
    return;
  }
  term::ColorPrintf(Color::kGreen, "\n✓ 结果已保存到: %s", filename);
}

}  // namespace tolvex::cmd
