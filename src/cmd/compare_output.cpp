/*
 * Renders a finished Comparison as terminal text, JSON or Markdown, computing no new results. The
 * text and Markdown forms walk the lists in the same order and share the small formatters for
 * durations, rates and signed changes, while JSON is driven by constexpr tables that tie each key
 * to a struct member. PrintComparison writes to the terminal as it goes; the other two return a
 * string for the caller to write. The formatters lean on how CompareRuns fills its entries, such
 * as which side of an added model is set.
 */
#include "cmd/compare_output.h"

#include <chrono>
#include <cmath>
#include <string_view>

#include "platform/json/table.h"
#include "platform/json/writer.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"
#include "platform/text/markup.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;
using term::Color;

// Smaller than the 40-wide name column in PrintLines. Raising it above that would let long names
// push their details out of line.
constexpr std::size_t kModelWidth = 38;
constexpr std::size_t kErrorWidth = 40;
constexpr std::string_view kTitle = "                        运行对比";

// The quoted keys are what scripts read, and they are independent of the member names: renaming a
// member here leaves the JSON as it was, while changing a key breaks its readers. Inner tables
// come before the tables that refer to them, since a name must be declared before its use.
constexpr json::Field kModelRunFields[] = {
    json::Member<&ModelRun::Success>("success"),
    json::Member<&ModelRun::Calls>("calls"),
    json::Member<&ModelRun::Successes>("successes"),
    json::Member<&ModelRun::Error>("error", true),
    json::Member<&ModelRun::ErrorClass>("error_class", true),
    json::Member<&ModelRun::Latency>("latency", true),
    json::Member<&ModelRun::Ttft>("ttft", true),
    json::Member<&ModelRun::TokensPerS>("tokens_per_s", true),
};
constexpr json::Table kModelRunTable{"ModelRun", kModelRunFields};

constexpr json::Field kDurationChangeFields[] = {
    json::Member<&DurationChange::Old>("old"),
    json::Member<&DurationChange::New>("new"),
    json::Member<&DurationChange::Delta>("delta"),
    json::Member<&DurationChange::Percent>("percent"),
};
constexpr json::Table kDurationChangeTable{"DurationChange", kDurationChangeFields};

constexpr json::Field kRateChangeFields[] = {
    json::Member<&RateChange::Old>("old"),
    json::Member<&RateChange::New>("new"),
    json::Member<&RateChange::Delta>("delta"),
    json::Member<&RateChange::Percent>("percent"),
};
constexpr json::Table kRateChangeTable{"RateChange", kRateChangeFields};

// One run table serves both the old and the new side, and one duration table both latency and
// TTFT, so a key added to either appears in both places.
constexpr json::Field kModelComparisonFields[] = {
    json::Member<&ModelComparison::Model>("model"),
    json::Member<&ModelComparison::Channel>("channel"),
    json::Record<&ModelComparison::Old>("old", kModelRunTable, true),
    json::Record<&ModelComparison::New>("new", kModelRunTable, true),
    json::Record<&ModelComparison::Latency>("latency", kDurationChangeTable, true),
    json::Record<&ModelComparison::Ttft>("ttft", kDurationChangeTable, true),
    json::Record<&ModelComparison::TokensPerS>("tokens_per_s", kRateChangeTable, true),
    json::Member<&ModelComparison::Regressed>("regressed"),
};
constexpr json::Table kModelComparisonTable{"ModelComparison", kModelComparisonFields};

constexpr json::Field kSummaryFields[] = {
    json::Member<&ComparisonSummary::OldFile>("old_file"),
    json::Member<&ComparisonSummary::NewFile>("new_file"),
    json::Member<&ComparisonSummary::OldModels>("old_models"),
    json::Member<&ComparisonSummary::NewModels>("new_models"),
    json::Member<&ComparisonSummary::Threshold>("threshold"),
    json::Member<&ComparisonSummary::NewFailures>("new_failures"),
    json::Member<&ComparisonSummary::Recovered>("recovered"),
    json::Member<&ComparisonSummary::StillFailing>("still_failing"),
    json::Member<&ComparisonSummary::Regressions>("regressions"),
    json::Member<&ComparisonSummary::Added>("added"),
    json::Member<&ComparisonSummary::Gone>("gone"),
    json::Member<&ComparisonSummary::Changes>("changes"),
};
constexpr json::Table kSummaryTable{"ComparisonSummary", kSummaryFields};

// A regressed model is written twice, once under regressions and once under changes, because
// CompareRuns puts it in both lists. Adding up the list lengths therefore counts it double.
constexpr json::Field kComparisonFields[] = {
    json::List<&Comparison::new_failures>("new_failures", &kModelComparisonTable),
    json::List<&Comparison::recovered>("recovered", &kModelComparisonTable),
    json::List<&Comparison::still_failing>("still_failing", &kModelComparisonTable),
    json::List<&Comparison::regressions>("regressions", &kModelComparisonTable),
    json::List<&Comparison::added>("added", &kModelComparisonTable),
    json::List<&Comparison::gone>("gone", &kModelComparisonTable),
    json::List<&Comparison::changes>("changes", &kModelComparisonTable),
    json::Record<&Comparison::summary>("summary", kSummaryTable),
};
constexpr json::Table kComparisonTable{"Comparison", kComparisonFields};

// Rounds before formatting, so that no digits below a millisecond show: 1234567890 ns becomes 1235
// ms. The JSON tables read the members directly and do not pass through here.
std::string Rounded(int64_t ns) {
  return term::FormatDuration(term::RoundToMillisecond(nanoseconds(ns)));
}

std::string Rate(double v) { return text::Sprintf("%.1f", v); }

// The format gives no plus sign, so the sign is chosen from delta and the digits come from its
// magnitude: 2.5 gives "+2.5" and -2.5 gives "-2.5".
std::string SignedRate(double delta) {
  return (delta < 0 ? "-" : "+") + text::Sprintf("%.1f", std::fabs(delta));
}

// The cut comes first, so the width limit applies to the name as the results file gave it.
std::string ModelCell(const std::string& model) {
  return term::Visible(term::truncate(model, kModelWidth));
}

// "[class] error" when the file had classes, the error alone otherwise.
std::string Failure(const ModelRun& r) {
  std::string s;
  if (!r.ErrorClass.empty()) s = "[" + r.ErrorClass + "] ";
  // Only the error text is held to kErrorWidth; the class in brackets comes on top of it and is
  // kept whole.
  s += term::truncate(r.Error, kErrorWidth);
  return term::Visible(s);
}

// " (2/3 成功)" for a model with several calls, nothing for one call.
std::string CallsNote(const ModelRun& r) {
  // With one call the section title already tells the outcome, and a count would add nothing.
  if (r.Calls <= 1) return "";
  return text::Sprintf(" (%d/%d 成功)", r.Successes, r.Calls);
}

// "latency old → new (+delta, +pct)" and the same for ttft and tokens/s
// when measured, joined by " | ".
std::string Figures(const ModelComparison& m) {
  // Latency is printed without a test because this is called for entries of changes alone, where
  // CompareRuns has set it. Old, new and delta are rounded separately: 100.4 ms and 101.6 ms show
  // as 100 and 102, with a delta of 1 ms.
  std::string s =
      text::Sprintf("延迟 %s → %s (%s, %s)", Rounded(m.Latency.Old), Rounded(m.Latency.New),
                    SignedDuration(m.Latency.Delta), SignedPercent(m.Latency.Percent));
  // CompareRuns sets this change only when both runs have a figure, so a positive old value is
  // enough to know that there is a pair to show. The same holds for tokens/s below.
  if (m.Ttft.Old > 0) {
    s += text::Sprintf(" | TTFT %s → %s (%s, %s)", Rounded(m.Ttft.Old), Rounded(m.Ttft.New),
                       SignedDuration(m.Ttft.Delta), SignedPercent(m.Ttft.Percent));
  }
  if (m.TokensPerS.Old > 0) {
    s += text::Sprintf(" | tokens/s %s → %s (%s, %s)", Rate(m.TokensPerS.Old),
                       Rate(m.TokensPerS.New), SignedRate(m.TokensPerS.Delta),
                       SignedPercent(m.TokensPerS.Percent));
  }
  return s;
}

void Section(Color c, std::string_view title, std::size_t n) {
  term::Out("\n");
  term::ColorPrintf(c, "%s (%d):", title, n);
}

// The layout is the same for all sections; detail supplies what follows the name. It is a plain
// function pointer, so a lambda with captures cannot be passed.
void PrintLines(const std::vector<ModelComparison>& list,
                std::string (*detail)(const ModelComparison&)) {
  for (const ModelComparison& m : list) {
    term::Out(text::Sprintf("  %-40s %s\n", ModelCell(m.Model), detail(m)));
  }
}

// Serves the still-failing section too: in both lists the new run is the failing one, and its
// error is the current one.
std::string NewFailureDetail(const ModelComparison& m) { return Failure(m.New) + CallsNote(m.New); }
// A recovered model succeeded in all its new calls, so the note, when there is one, reads like
// "(3/3 成功)".
std::string RecoveredDetail(const ModelComparison& m) {
  return Rounded(m.New.Latency) + CallsNote(m.New);
}
// An added model has only its New side filled in, and a gone one only its Old side, so these two
// details must not be swapped.
std::string AddedDetail(const ModelComparison& m) {
  return m.New.Success ? "成功 " + Rounded(m.New.Latency) : "失败 " + Failure(m.New);
}
std::string GoneDetail(const ModelComparison& m) {
  return m.Old.Success ? "成功 " + Rounded(m.Old.Latency) : "失败 " + Failure(m.Old);
}
// The coloured mark goes at the end of the last, unpadded field. In the padded name column its
// escape codes would count towards the width and shift the line.
std::string ChangeDetail(const ModelComparison& m) {
  std::string s = Figures(m);
  if (m.Regressed) s += " " + term::Colorize(Color::kRed, "退化");
  return s;
}

// Markdown --------------------------------------------------------------

std::string Cell(std::string_view s) { return text::EscapeMarkdownCell(s); }

// Unlike Failure, this keeps the whole error, since a table cell has no fixed width, and leaves
// out the class.
std::string MdFailure(const ModelRun& r) { return Cell(r.Error); }

// Writes the heading, the header row and the delimiter row; the caller follows with one MdRow per
// model. The leading line feed leaves a blank line after the table before, which would otherwise
// run on into the heading.
void MdTable(std::string* out, std::string_view title, std::size_t n,
             const std::vector<std::string_view>& head) {
  *out += text::Sprintf("\n### %s (%d)\n\n|", title, n);
  for (std::string_view h : head) *out += text::Sprintf(" %s |", h);
  *out += "\n|";
  // The delimiter row needs as many cells as the header, or Markdown does not take the lines for a
  // table. Two heads give "| --- | --- |".
  for (std::size_t i = 0; i < head.size(); ++i) *out += " --- |";
  *out += "\n";
}

// Cells are written as they are, so text from the files must go through Cell first: a bare pipe
// would start another column. The number of cells should match the head given to MdTable.
void MdRow(std::string* out, const std::vector<std::string>& cells) {
  *out += "|";
  for (const std::string& c : cells) *out += " " + c + " |";
  *out += "\n";
}

// Needs no escaping, since it is built from formatted numbers and fixed text.
std::string MdChange(const DurationChange& c) {
  return text::Sprintf("%s → %s (%s, %s)", Rounded(c.Old), Rounded(c.New), SignedDuration(c.Delta),
                       SignedPercent(c.Percent));
}

}  // namespace

// Rounding works on the magnitude and the sign is put in front afterwards, so a growth and a drop
// of the same size show the same digits.
std::string SignedDuration(int64_t delta_ns) {
  const std::string magnitude = Rounded(delta_ns < 0 ? -delta_ns : delta_ns);
  return (delta_ns < 0 ? "-" : "+") + magnitude;
}

std::string SignedPercent(double percent) {
  // The sign of what is shown: a change that rounds to 0.0 is "+0.0%".
  const std::string digits = text::Sprintf("%.1f%%", std::fabs(percent));
  // Compares the digits as they will be shown: -0.04 rounds to "0.0%" and gets a plus, while -0.06
  // rounds to "0.1%" and keeps its minus.
  return (percent < 0 && digits != "0.0%" ? "-" : "+") + digits;
}

// Regressions have no section of their own: they are marked within the changes and counted in the
// last line.
void PrintComparison(const Comparison& cmp) {
  const ComparisonSummary& s = cmp.summary;
  term::PrintFramedTitle(kTitle);
  term::Out(text::Sprintf("旧结果: %s (%d 个模型)\n", term::Visible(s.OldFile), s.OldModels));
  term::Out(text::Sprintf("新结果: %s (%d 个模型)\n", term::Visible(s.NewFile), s.NewModels));
  if (!cmp.new_failures.empty()) {
    Section(Color::kRed, "新失败", cmp.new_failures.size());
    PrintLines(cmp.new_failures, NewFailureDetail);
  }
  if (!cmp.recovered.empty()) {
    Section(Color::kGreen, "恢复", cmp.recovered.size());
    PrintLines(cmp.recovered, RecoveredDetail);
  }
  if (!cmp.still_failing.empty()) {
    Section(Color::kYellow, "仍然失败", cmp.still_failing.size());
    PrintLines(cmp.still_failing, NewFailureDetail);
  }
  if (!cmp.added.empty()) {
    Section(Color::kCyan, "新增", cmp.added.size());
    PrintLines(cmp.added, AddedDetail);
  }
  if (!cmp.gone.empty()) {
    Section(Color::kCyan, "消失", cmp.gone.size());
    PrintLines(cmp.gone, GoneDetail);
  }
  if (!cmp.changes.empty()) {
    term::Out("\n");
    // Written out instead of calling Section, because this title carries the threshold where the
    // others carry the number of models.
    term::ColorPrintf(Color::kGreen, "性能变化 (阈值 %v%%):", s.Threshold);
    PrintLines(cmp.changes, ChangeDetail);
  }
  term::Out("\n");
  // Printed even when all lists are empty, so that two runs with nothing to report still end in a
  // line of zeros.
  term::Out(text::Sprintf("总结: %s %d | %s %d | 仍然失败 %d | %s %d | 新增 %d | 消失 %d\n",
                          term::Colorize(Color::kRed, "新失败"), s.NewFailures,
                          term::Colorize(Color::kGreen, "恢复"), s.Recovered, s.StillFailing,
                          term::Colorize(Color::kRed, "退化"), s.Regressions, s.Added, s.Gone));
}

// The walk starts at kComparisonTable and reaches the nested records through the tables it names,
// so a new member appears in the output only once it has an entry there.
std::string ComparisonJSON(const Comparison& cmp) {
  json::Writer w(json::Writer::Style::kIndented);
  json::WriteRecord(w, kComparisonTable, &cmp);
  return w.str();
}

std::string ComparisonMarkdown(const Comparison& cmp) {
  const ComparisonSummary& s = cmp.summary;
  std::string out = "## 运行对比\n\n";
  out += text::Sprintf("- 旧结果: %s (%d 个模型)\n", Cell(s.OldFile), s.OldModels);
  out += text::Sprintf("- 新结果: %s (%d 个模型)\n", Cell(s.NewFile), s.NewModels);
  // The second line feed ends the bullet list; without the blank line the header row below would
  // be read as part of the last bullet.
  out += text::Sprintf("- 退化阈值: %v%%\n\n", s.Threshold);
  out += "| 新失败 | 恢复 | 仍然失败 | 退化 | 新增 | 消失 |\n";
  out += "| ---: | ---: | ---: | ---: | ---: | ---: |\n";
  out += text::Sprintf("| %d | %d | %d | %d | %d | %d |\n", s.NewFailures, s.Recovered,
                       s.StillFailing, s.Regressions, s.Added, s.Gone);
  // Used for new and still-failing models alike, and reads the New side for both. The class has a
  // column of its own here.
  const auto failures = [&out](std::string_view title, const std::vector<ModelComparison>& list) {
    if (list.empty()) return;
    MdTable(&out, title, list.size(), {"模型", "渠道", "类别", "错误"});
    for (const ModelComparison& m : list) {
      MdRow(&out, {Cell(m.Model), Cell(m.Channel), Cell(m.New.ErrorClass), MdFailure(m.New)});
    }
  };
  failures("新失败", cmp.new_failures);
  if (!cmp.recovered.empty()) {
    MdTable(&out, "恢复", cmp.recovered.size(), {"模型", "渠道", "延迟"});
    for (const ModelComparison& m : cmp.recovered) {
      MdRow(&out, {Cell(m.Model), Cell(m.Channel), Rounded(m.New.Latency)});
    }
  }
  failures("仍然失败", cmp.still_failing);
  const auto presence = [&out](std::string_view title, const std::vector<ModelComparison>& list,
                               bool added) {
    if (list.empty()) return;
    MdTable(&out, title, list.size(), {"模型", "渠道", "结果", "延迟或错误"});
    for (const ModelComparison& m : list) {
      // Takes the side that CompareRuns filled; the other one holds no calls for these models.
      const ModelRun& r = added ? m.New : m.Old;
      MdRow(&out, {Cell(m.Model), Cell(m.Channel), r.Success ? "成功" : "失败",
                   r.Success ? Rounded(r.Latency) : MdFailure(r)});
    }
  };
  presence("新增", cmp.added, true);
  presence("消失", cmp.gone, false);
  if (!cmp.changes.empty()) {
    // TTFT and tokens/s get columns only when some model has them in both runs.
    bool ttft = false;
    bool rate = false;
    // A pass over all the rows before the head is written, because the columns of a table are
    // fixed by its first line. One model with a TTFT pair is enough to give the table that column.
    for (const ModelComparison& m : cmp.changes) {
      ttft = ttft || m.Ttft.Old > 0;
      rate = rate || m.TokensPerS.Old > 0;
    }
    std::vector<std::string_view> head = {"模型", "延迟"};
    if (ttft) head.push_back("TTFT");
    if (rate) head.push_back("tokens/s");
    head.push_back("退化");
    MdTable(&out, "性能变化", cmp.changes.size(), head);
    for (const ModelComparison& m : cmp.changes) {
      std::vector<std::string> row = {Cell(m.Model), MdChange(m.Latency)};
      // A model without the figure still gets an empty cell. Leaving it out would move the later
      // cells, and the regression mark with them, one column to the left.
      if (ttft) row.push_back(m.Ttft.Old > 0 ? MdChange(m.Ttft) : "");
      if (rate) {
        row.push_back(m.TokensPerS.Old > 0
                          ? text::Sprintf("%s → %s (%s, %s)", Rate(m.TokensPerS.Old),
                                          Rate(m.TokensPerS.New), SignedRate(m.TokensPerS.Delta),
                                          SignedPercent(m.TokensPerS.Percent))
                          : "");
      }
      row.push_back(m.Regressed ? "**退化**" : "");
      MdRow(&out, row);
    }
  }
  return out;
}

}  // namespace tolvex::cmd
