/*
 * Runs one comparison from the command line to the exit status. NewCompareCmd binds the flags to a
 * CompareFlags struct and hands the two positional words to RunCompare. That checks the flags
 * before it touches a file, loads both runs through ReadRun, has CompareRuns sort the models into
 * lists, and passes the one Comparison to the writer that the flags pick, plus an optional HTML
 * file. Failures before the comparison print a red message and give status 2; after that the
 * status comes from the Comparison itself.
 */
#include "cmd/compare.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "cmd/commands.h"
#include "cmd/compare_output.h"
#include "cmd/compare_runs.h"
#include "cmd/html_report.h"
#include "cmd/results_file.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"

namespace tolvex::cmd {
namespace {

constexpr char kCompareLong[] =
    "对比两次 call-all 运行的结果文件，列出新失败、恢复、仍然失败、新增和消失的模型，\n"
    "以及两次都成功的模型的延迟、TTFT 和 tokens/s 的变化。\n"
    "\n"
    "结果文件可以是 --save 或 --json 的输出，也可以是 --format ndjson 的输出。\n"
    "退出状态: 有新失败或延迟退化时为 1，否则为 0；文件无法读取或不是结果文件时为 2。\n"
    "\n"
    "示例:\n"
    "  tolvex-cli compare old.json new.json\n"
    "  tolvex-cli compare old.json new.json --threshold 20\n"
    "  tolvex-cli compare old.json new.json --format markdown > diff.md";

// The status of trouble: what diff gives when it cannot compare.
constexpr int kTrouble = 2;

// The line serves as the format string of ColorPrintf, so it must hold no percent sign. Messages
// with values call ColorPrintf themselves and return kTrouble.
int Trouble(std::string_view line) {
  term::ColorPrintf(term::Color::kRed, line);
  return kTrouble;
}

// Prints the reason itself on failure, so the caller has only to return the status. An unreadable
// file and a file of the wrong kind get different messages.
bool ReadRun(const std::string& path, std::vector<RecordedCall>* out) {
  ResultsFileError err;
  if (ReadResultsFile(path, out, &err)) return true;
  if (err.fault == ResultsFileFault::kUnreadable) {
    term::ColorPrintf(term::Color::kRed, "错误: 无法读取结果文件: %s", term::Visible(err.reason));
  } else {
    term::ColorPrintf(term::Color::kRed, "错误: %s 不是结果文件: %s", term::Visible(path),
                      term::Visible(err.reason));
  }
  return false;
}

}  // namespace

int RunCompare(const CompareFlags& flags, const std::string& old_path,
               const std::string& new_path) {
  // NaN needs the isfinite test, because NaN < 0 is false. A threshold of 0 is accepted and makes
  // every growth in latency a regression.
  if (!std::isfinite(flags.compareThreshold) || flags.compareThreshold < 0) {
    return Trouble("错误: --threshold 必须是不小于 0 的数");
  }
  if (!flags.compareFormat.empty()) {
    if (flags.compareJSON) return Trouble("错误: --format 不能与 --json 同时使用");
    if (flags.compareFormat != "markdown") {
      term::ColorPrintf(term::Color::kRed, "错误: 未知的输出格式: %s (可选: markdown)",
                        term::Visible(flags.compareFormat));
      return kTrouble;
    }
  }
  std::vector<RecordedCall> old_run;
  std::vector<RecordedCall> new_run;
  // The || stops at the first file that fails, so the new file is not read after trouble with the
  // old one and a single message appears.
  if (!ReadRun(old_path, &old_run) || !ReadRun(new_path, &new_run)) return kTrouble;
  Comparison cmp = CompareRuns(old_run, new_run, flags.compareThreshold);
  // CompareRuns sees only the calls, so the paths are filled in here, before any writer reads the
  // summary.
  cmp.summary.OldFile = old_path;
  cmp.summary.NewFile = new_path;
  const bool plain = !flags.compareJSON && flags.compareFormat.empty();
  if (flags.compareJSON) {
    term::Out(ComparisonJSON(cmp) + "\n");
  } else if (!plain) {
    term::OutVisible(ComparisonMarkdown(cmp));
  } else {
    PrintComparison(cmp);
  }
  // Beside JSON or Markdown the message goes to standard error, so that
  // standard output stays one document.
  if (!flags.compareHTML.empty()) SaveHtml(ComparisonHtml(cmp), flags.compareHTML, !plain);
  return cmp.ExitStatus();
}

std::unique_ptr<cli::Command> NewCompareCmd() {
  auto compareCmd =
      std::make_unique<cli::Command>("compare OLD NEW", "对比两次运行的结果", kCompareLong);
  // The body indexes args[0] and args[1] without a check of its own and relies on this one.
  compareCmd->args_check = cli::ExactArgs(2);
  // The lambda's copy keeps the struct alive after this function returns; the flag set holds plain
  // pointers to its members.
  auto flags = std::make_shared<CompareFlags>();
  compareCmd->run = [flags](cli::Command&, const std::vector<std::string>& args) {
    return RunCompare(*flags, args[0], args[1]);
  };
  cli::FlagSet& f = compareCmd->LocalFlags();
  CompareFlags& v = *flags;
  f.Float64("threshold", '\0', v.compareThreshold, "延迟增长超过旧值的百分之几算作退化",
            &v.compareThreshold);
  f.Bool("json", '\0', v.compareJSON, "以JSON格式输出", &v.compareJSON);
  f.String("format", '\0', v.compareFormat, "输出格式: markdown", &v.compareFormat);
  f.String("html", '\0', v.compareHTML, "生成HTML报告到文件", &v.compareHTML);
  return compareCmd;
}

}  // namespace tolvex::cmd
