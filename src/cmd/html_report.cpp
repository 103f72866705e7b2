/*
 * Builds complete HTML pages as strings and writes a finished page to a file. RunHtml walks the
 * results once, filling tallies, chart entries and a list of failures, then renders its sections
 * from those; ComparisonHtml renders lists and counts that arrive already computed. Both end in
 * Page, which wraps the body in the head and styles. Text is escaped by E where it joins the
 * markup, while the table and chart helpers return ready markup, so escaping their output again
 * would show tags as text.
 */
#include "cmd/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

#include "cmd/tally.h"
#include "platform/io/file.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/text/format.h"
#include "platform/text/markup.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

// Label cuts: long model IDs would push the bars off the chart.
constexpr std::size_t kLabelBytes = 36;
// Counted in bytes, not characters: a Chinese character usually takes three bytes in UTF-8, so an
// excerpt holds about 166 of them.
constexpr std::size_t kExcerptBytes = 500;

// Nothing may be loaded or run: inline styles and inline SVG are all the
// page needs, so the policy refuses every other source.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// The class names here are the ones the functions below write into their tags, so a rename has to
// be made in both places.
constexpr std::string_view kStyle =
    "<style>\n"
    "body{font-family:system-ui,-apple-system,\"Noto Sans CJK SC\",sans-serif;margin:24px;"
    "color:#202124;background:#fff}\n"
    "h1{font-size:24px;margin:0 0 12px}h2{font-size:18px;margin:28px 0 10px;"
    "border-bottom:2px solid #e8eaed;padding-bottom:4px}\n"
    ".tiles{display:flex;flex-wrap:wrap;gap:12px}.tile{border:1px solid #dadce0;"
    "border-radius:8px;padding:10px 16px;min-width:110px}.tile b{display:block;font-size:22px}\n"
    ".ok{color:#188038}.bad{color:#d93025}.warn{color:#b06000}\n"
    "table{border-collapse:collapse;margin:6px 0}th,td{border:1px solid #dadce0;"
    "padding:4px 10px;text-align:left;vertical-align:top}th{background:#f1f3f4}\n"
    "td.num{text-align:right;font-variant-numeric:tabular-nums}\n"
    "tr.regressed td{background:#fce8e6}\n"
    "pre{white-space:pre-wrap;word-break:break-word;background:#f8f9fa;padding:8px;"
    "border-radius:6px;margin:4px 0 12px}\n"
    "svg text{font-size:12px;fill:#3c4043}svg .bar{fill:#4c8bf5}svg .ttft{fill:#f29900}"
    "svg .point{fill:#4c8bf5;fill-opacity:.75}svg .axis{stroke:#9aa0a6}"
    "svg .rate{fill:#188038}svg .rest{fill:#e8eaed}\n"
    ".legend span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px;"
    "vertical-align:middle}\n"
    "</style>\n";

std::string E(std::string_view s) { return text::EscapeHtml(s); }

std::string Rounded(nanoseconds d) { return term::FormatDuration(term::RoundToMillisecond(d)); }

// Cuts first and escapes after, since a cut through escaped text could split an entity in two. The
// ellipsis shows only if bytes were dropped, so a 36-byte label stays whole and a 37-byte one is
// cut.
std::string Label(std::string_view s) {
  const std::string_view cut = text::CutAtCharBoundary(s, kLabelBytes);
  return E(cut) + (cut.size() < s.size() ? "…" : "");
}

// A number for an SVG attribute: one decimal, no exponent.
std::string N(double v) { return text::Sprintf("%.1f", v); }

std::string Page(std::string_view title, const std::string& body) {
  std::string out(kHead);
  out += "<title>" + E(title) + "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

// Puts value and cls in as they are, so pass only text that needs no escaping, such as the counts
// and durations used here. An empty cls leaves the class attribute out.
std::string Tile(std::string_view name, const std::string& value, std::string_view cls = "") {
  std::string out = "<div class=\"tile\">" + E(name) + "<b";
  if (!cls.empty()) out += " class=\"" + std::string(cls) + "\"";
  return out + ">" + value + "</b></div>\n";
}

// A member of the record named key, when the record has one of that kind
// and it holds a value: the charts of streamed calls use them.
std::optional<nanoseconds> DurationMember(const Result& r, std::string_view key) {
  for (const json::Field& f : kResultFields) {
    // The type must match as well as the key, since the cast below relies on it: a member of the
    // same name but another type is passed over instead of being read as nanoseconds.
    if (f.key != key || f.type != json::FieldType::kDuration) continue;
    const void* m = f.In(&r);
    // For an optional member, m first points at the wrapper; present has to be asked before get,
    // which moves m to the value that the cast can read.
    if (f.optional != nullptr) {
      if (!f.optional->present(m)) return std::nullopt;
      m = f.optional->get(m);
    }
    return *static_cast<const nanoseconds*>(m);
  }
  return std::nullopt;
}

std::optional<double> NumberMember(const Result& r, std::string_view key) {
  for (const json::Field& f : kResultFields) {
    if (f.key != key || f.type != json::FieldType::kDouble) continue;
    const void* m = f.In(&r);
    if (f.optional != nullptr) {
      if (!f.optional->present(m)) return std::nullopt;
      m = f.optional->get(m);
    }
    return *static_cast<const double*>(m);
  }
  return std::nullopt;
}

std::optional<int64_t> IntegerMember(const Result& r, std::string_view key) {
  for (const json::Field& f : kResultFields) {
    if (f.key != key || f.type != json::FieldType::kInt64) continue;
    const void* m = f.In(&r);
    if (f.optional != nullptr) {
      if (!f.optional->present(m)) return std::nullopt;
      m = f.optional->get(m);
    }
    return *static_cast<const int64_t*>(m);
  }
  return std::nullopt;
}

// The model ID, and " #N" for the Nth of its repeated calls.
std::string CallName(const Result& r) {
  // The result is raw text holding the model ID as received, so it has to go through E or Label
  // before it joins the markup.
  const std::optional<int64_t> run = IntegerMember(r, "run");
  return run ? r.Model + " #" + std::to_string(*run) : r.Model;
}

std::optional<std::string> TextMember(const Result& r, std::string_view key) {
  for (const json::Field& f : kResultFields) {
    if (f.key != key || f.type != json::FieldType::kString) continue;
    const void* m = f.In(&r);
    if (f.optional != nullptr) {
      if (!f.optional->present(m)) return std::nullopt;
      m = f.optional->get(m);
    }
    return *static_cast<const std::string*>(m);
  }
  return std::nullopt;
}

// A small bar of a success rate, for the channel table.
std::string RateSvg(int64_t successes, int64_t count) {
  constexpr double kWidth = 120;
  // A channel with no calls gets a zero width instead of a division by zero. Three successes of
  // four give 120 * 3 / 4 = 90.0. kWidth has to match the 120 written in the tags below.
  const double w = count == 0 ? 0 : kWidth * static_cast<double>(successes) / count;
  return "<svg width=\"120\" height=\"12\" role=\"img\"><rect class=\"rest\" width=\"120\" "
         "height=\"12\"/><rect class=\"rate\" width=\"" +
         N(w) + "\" height=\"12\"/></svg>";
}

std::string FailureTable(const std::vector<const Result*>& failed) {
  std::string out =
      "<table class=\"failures\">\n<tr><th>模型</th><th>渠道</th><th>类别</th><th>错误</th></tr>\n";
  for (const Result* r : failed) {
    out += "<tr class=\"failure\"><td>" + E(CallName(*r)) + "</td><td>" + E(r->Channel) + "</td><td>" +
           E(TextMember(*r, "error_class").value_or("")) + "</td><td>" + E(r->Error) +
           "</td></tr>\n";
  }
  return out + "</table>\n";
}

std::string SignedMs(int64_t delta_ns) {
  const std::string magnitude = Rounded(nanoseconds(delta_ns < 0 ? -delta_ns : delta_ns));
  return (delta_ns < 0 ? "-" : "+") + magnitude;
}

std::string SignedPct(double p) {
  // The sign is chosen after rounding, so a tiny drop does not read as minus zero: -0.04 gives the
  // digits 0.0% and shows as +0.0%, while -0.06 shows as -0.1%.
  const std::string digits = text::Sprintf("%.1f%%", std::fabs(p));
  return (p < 0 && digits != "0.0%" ? "-" : "+") + digits;
}

std::string ModelRows(const std::vector<ModelComparison>& list, bool use_new,
                      std::string_view cls) {
  std::string out;
  for (const ModelComparison& m : list) {
    // Each comparison holds two runs and a row shows just one, so use_new has to pick the run that
    // the model really has: the old one for a model that is gone.
    const ModelRun& r = use_new ? m.New : m.Old;
    out += "<tr class=\"" + std::string(cls) + "\"><td>" + E(m.Model) + "</td><td>" + E(m.Channel) +
           "</td><td>" + (r.Success ? "成功" : "失败") + "</td><td>" + E(r.ErrorClass) +
           "</td><td>" + (r.Success ? Rounded(nanoseconds(r.Latency)) : E(r.Error)) +
           "</td></tr>\n";
  }
  return out;
}

std::string ModelSection(std::string_view title, const std::vector<ModelComparison>& list,
                         bool use_new, std::string_view cls) {
  if (list.empty()) return "";
  return "<h2>" + E(title) + text::Sprintf(" (%d)", list.size()) +
         "</h2>\n<table>\n<tr><th>模型</th><th>渠道</th><th>结果</th><th>类别</th>"
         "<th>延迟或错误</th></tr>\n" +
         ModelRows(list, use_new, cls) + "</table>\n";
}

}  // namespace

std::string LatencyChartSvg(std::vector<LatencyBar> bars) {
  if (bars.empty()) return "";
  // The vector is this function's own copy, so sorting it leaves the caller's order alone. Equal
  // latencies keep their input order, and the scale below relies on the longest bar being last.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const LatencyBar& a, const LatencyBar& b) { return a.latency < b.latency; });
  constexpr double kLabelWidth = 320;
  constexpr double kBarArea = 520;
  constexpr double kBarHeight = 18;
  constexpr double kGap = 6;
  constexpr double kValueWidth = 90;
  const double width = kLabelWidth + kBarArea + kValueWidth;
  // Each bar takes 18 + 6 = 24 units, plus one more gap for the edge, so two bars make a height of
  // 54.
  const double height = static_cast<double>(bars.size()) * (kBarHeight + kGap) + kGap;
  // At least 1 ns, so that a chart whose calls have zero latency does not divide by zero.
  const double longest = static_cast<double>(std::max<int64_t>(bars.back().latency.count(), 1));
  std::string out = "<svg class=\"chart latency\" role=\"img\" width=\"" + N(width) +
                    "\" height=\"" + N(height) + "\" viewBox=\"0 0 " + N(width) + " " + N(height) +
                    "\">\n";
  out += "<line class=\"axis\" x1=\"" + N(kLabelWidth) + "\" y1=\"0\" x2=\"" + N(kLabelWidth) +
         "\" y2=\"" + N(height) + "\"/>\n";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const LatencyBar& b = bars[i];
    const double y = kGap + static_cast<double>(i) * (kBarHeight + kGap);
    // Widths are linear against the slowest call: 500 ms next to a longest of 2 s gives 520 * 0.25
    // = 130. The floor of one unit keeps a very fast call visible.
    const double w = std::max(1.0, kBarArea * static_cast<double>(b.latency.count()) / longest);
    const std::string shown = Rounded(b.latency);
    // The label ends 6 units left of the axis, and y + 13 puts the text baseline inside the
    // 18-unit bar. Only this label is cut; the tooltip below carries the full text.
    out += "<text x=\"" + N(kLabelWidth - 6) + "\" y=\"" + N(y + 13) + "\" text-anchor=\"end\">" +
           Label(b.label) + "</text>\n";
    out += "<rect class=\"bar\" x=\"" + N(kLabelWidth) + "\" y=\"" + N(y) + "\" width=\"" + N(w) +
           "\" height=\"" + N(kBarHeight) + "\"><title>" + E(b.label) + ": " + shown +
           "</title></rect>\n";
    if (b.ttft) {
      // Drawn after the latency bar, because later SVG shapes paint over earlier ones. It uses the
      // same scale, and the clamp keeps it within its bar even if the ttft exceeds the latency.
      const double t =
          std::clamp(kBarArea * static_cast<double>(b.ttft->count()) / longest, 0.0, w);
      out += "<rect class=\"ttft\" x=\"" + N(kLabelWidth) + "\" y=\"" + N(y) + "\" width=\"" +
             N(t) + "\" height=\"" + N(kBarHeight) + "\"><title>TTFT " + Rounded(*b.ttft) +
             "</title></rect>\n";
    }
    out +=
        "<text x=\"" + N(kLabelWidth + w + 6) + "\" y=\"" + N(y + 13) + "\">" + shown + "</text>\n";
  }
  return out + "</svg>\n";
}

std::string SpeedScatterSvg(const std::vector<SpeedPoint>& points) {
  if (points.empty()) return "";
  constexpr double kWidth = 640;
  constexpr double kHeight = 380;
  constexpr double kLeft = 60;
  constexpr double kBottom = 40;
  constexpr double kTop = 16;
  constexpr double kRight = 24;
  // The maxima start at 1 so that the divisions below never meet zero; as a result, rates that
  // stay below 1 are plotted against an axis that ends at 1.0.
  int64_t max_ttft = 1;
  double max_rate = 1;
  for (const SpeedPoint& p : points) {
    max_ttft = std::max<int64_t>(max_ttft, p.ttft.count());
    max_rate = std::max(max_rate, p.tokens_per_s);
  }
  // With these margins the plot is 640 - 60 - 24 = 556 wide and 380 - 16 - 40 = 324 high, and its
  // origin lands at x 60, y 340.
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = kHeight - kTop - kBottom;
  std::string out = "<svg class=\"chart scatter\" role=\"img\" width=\"" + N(kWidth) +
                    "\" height=\"" + N(kHeight) + "\" viewBox=\"0 0 " + N(kWidth) + " " +
                    N(kHeight) + "\">\n";
  const double x0 = kLeft;
  const double y0 = kTop + plot_h;
  out += "<line class=\"axis\" x1=\"" + N(x0) + "\" y1=\"" + N(y0) + "\" x2=\"" + N(x0 + plot_w) +
         "\" y2=\"" + N(y0) + "\"/>\n";
  out += "<line class=\"axis\" x1=\"" + N(x0) + "\" y1=\"" + N(kTop) + "\" x2=\"" + N(x0) +
         "\" y2=\"" + N(y0) + "\"/>\n";
  out += "<text x=\"" + N(x0) + "\" y=\"" + N(y0 + 16) + "\">0</text>\n";
  out += "<text x=\"" + N(x0 + plot_w) + "\" y=\"" + N(y0 + 16) + "\" text-anchor=\"end\">" +
         Rounded(nanoseconds(max_ttft)) + "</text>\n";
  out += "<text x=\"" + N(x0 + plot_w / 2) + "\" y=\"" + N(y0 + 32) +
         "\" text-anchor=\"middle\">TTFT</text>\n";
  out += "<text x=\"" + N(x0 - 6) + "\" y=\"" + N(kTop + 10) + "\" text-anchor=\"end\">" +
         text::Sprintf("%.1f", max_rate) + "</text>\n";
  out += "<text x=\"" + N(x0 - 6) + "\" y=\"" + N(y0) + "\" text-anchor=\"end\">0</text>\n";
  out += "<text x=\"14\" y=\"" + N(kTop + plot_h / 2) + "\" transform=\"rotate(-90 14 " +
         N(kTop + plot_h / 2) + ")\" text-anchor=\"middle\">tokens/s</text>\n";
  for (const SpeedPoint& p : points) {
    const double cx = x0 + plot_w * static_cast<double>(p.ttft.count()) / max_ttft;
    // SVG y grows downward, so the rate is subtracted from the baseline: half the top rate gives
    // 340 - 324 / 2 = 178.
    const double cy = y0 - plot_h * p.tokens_per_s / max_rate;
    out += "<circle class=\"point\" cx=\"" + N(cx) + "\" cy=\"" + N(cy) + "\" r=\"5\"><title>" +
           E(p.label) + ": TTFT " + Rounded(p.ttft) + ", " + text::Sprintf("%.1f", p.tokens_per_s) +
           " tokens/s</title></circle>\n";
  }
  return out + "</svg>\n";
}

std::string RunHtml(const std::vector<Result>& results) {
  Tally all;
  // An ordered map, so channels appear sorted by name whatever order the results come in.
  std::map<std::string, Tally> channels;
  std::vector<LatencyBar> bars;
  std::vector<SpeedPoint> points;
  std::vector<const Result*> failed;
  bool streamed = false;
  for (const Result& r : results) {
    all.Add(r);
    channels[r.Channel].Add(r);
    // Failures are already in the tallies by now, so they count in the totals and rates, but they
    // leave before the charts: their latency gets no bar.
    if (!r.Success) {
      failed.push_back(&r);
      continue;
    }
    const std::optional<nanoseconds> ttft = DurationMember(r, "ttft");
    const std::optional<double> rate = NumberMember(r, "tokens_per_s");
    streamed = streamed || ttft.has_value();
    bars.push_back({CallName(r), r.Latency, ttft});
    // The scatter needs both numbers; a call with a ttft but no rate still has its bar.
    if (ttft && rate) points.push_back({CallName(r), *ttft, *rate});
  }
  std::string body = "<h1>call-all 报告</h1>\n<section class=\"summary\">\n<div class=\"tiles\">\n";
  body += Tile("总计", std::to_string(all.count));
  body += Tile("成功", std::to_string(all.successes), "ok");
  body += Tile("失败", std::to_string(all.count - all.successes), "bad");
  body += Tile("平均延迟", Rounded(all.Mean()));
  body += "</div>\n</section>\n";

  body +=
      "<h2>按渠道分布</h2>\n<table class=\"channels\">\n<tr><th>渠道</th><th>成功</th><th>总数</"
      "th><th>成功率</th><th>平均延迟</th></tr>\n";
  for (const auto& [name, t] : channels) {
    body += "<tr class=\"channel\"><td>" + E(name) + "</td><td class=\"num\">" +
            std::to_string(t.successes) + "</td><td class=\"num\">" + std::to_string(t.count) +
            "</td><td>" + RateSvg(t.successes, t.count) + "</td><td class=\"num\">" +
            Rounded(t.Mean()) + "</td></tr>\n";
  }
  body += "</table>\n";

  body += "<h2>延迟</h2>\n";
  if (bars.empty()) {
    body += "<p>没有成功的调用。</p>\n";
  } else {
    // The legend's two colours repeat those of the ttft and bar rules in kStyle, so change them
    // together. One call with a ttft is enough to show it.
    if (streamed) {
      body +=
          "<p class=\"legend\"><span style=\"background:#f29900\"></span>TTFT"
          "<span style=\"background:#4c8bf5\"></span>总延迟</p>\n";
    }
    body += LatencyChartSvg(bars);
  }
  if (!points.empty()) {
    body += "<h2>TTFT 与 tokens/s</h2>\n" + SpeedScatterSvg(points);
  }
  if (!failed.empty()) {
    body += text::Sprintf("<h2>失败的调用 (%d)</h2>\n", failed.size()) + FailureTable(failed);
  }
  body += "<h2>详细响应</h2>\n<section class=\"answers\">\n";
  std::vector<const Result*> ok;
  for (const Result& r : results) {
    if (r.Success) ok.push_back(&r);
  }
  // Same order as the latency chart: both lists start in result order and are sorted stably by
  // latency, so the first answer belongs to the top bar.
  std::stable_sort(ok.begin(), ok.end(),
                   [](const Result* a, const Result* b) { return a->Latency < b->Latency; });
  for (const Result* r : ok) {
    // Cut before escaping, as in Label, so no entity is split and the size test compares raw bytes
    // with raw bytes. A content of exactly 500 bytes gets no ellipsis.
    const std::string_view excerpt = text::CutAtCharBoundary(r->Content, kExcerptBytes);
    body += "<article class=\"answer\"><h3>" + E(CallName(*r)) + " (" + E(r->Provider) + "/" +
            E(r->Channel) + ") " + Rounded(r->Latency) + "</h3>\n<pre>" + E(excerpt) +
            (excerpt.size() < r->Content.size() ? "…" : "") + "</pre></article>\n";
  }
  body += "</section>\n";
  return Page("call-all 报告", body);
}

std::string ComparisonHtml(const Comparison& cmp) {
  const ComparisonSummary& s = cmp.summary;
  std::string body =
      "<h1>运行对比</h1>\n<p>旧结果: " + E(s.OldFile) +
      text::Sprintf(" (%d 个模型)<br>新结果: ", s.OldModels) + E(s.NewFile) +
      text::Sprintf(" (%d 个模型)<br>退化阈值: %v%%</p>\n", s.NewModels, s.Threshold);
  body += "<section class=\"summary\">\n<div class=\"tiles\">\n";
  body += Tile("新失败", std::to_string(s.NewFailures), "bad");
  body += Tile("恢复", std::to_string(s.Recovered), "ok");
  body += Tile("仍然失败", std::to_string(s.StillFailing), "warn");
  body += Tile("退化", std::to_string(s.Regressions), "bad");
  body += Tile("新增", std::to_string(s.Added));
  body += Tile("消失", std::to_string(s.Gone));
  body += "</div>\n</section>\n";
  body += ModelSection("新失败", cmp.new_failures, true, "new-failure");
  body += ModelSection("恢复", cmp.recovered, true, "recovered");
  body += ModelSection("仍然失败", cmp.still_failing, true, "still-failing");
  body += ModelSection("新增", cmp.added, true, "added");
  // The only list shown from the old run, since a model that is gone has no new one to show.
  body += ModelSection("消失", cmp.gone, false, "gone");
  if (!cmp.changes.empty()) {
    body += text::Sprintf("<h2>性能变化 (%d)</h2>\n", cmp.changes.size());
    body +=
        "<table class=\"changes\">\n<tr><th>模型</th><th>旧延迟</th><th>新延迟</th><th>变化</th>"
        "<th>TTFT</th><th>tokens/s</th><th>退化</th></tr>\n";
    for (const ModelComparison& m : cmp.changes) {
      std::string ttft;
      // An old value of zero or less gives no base to compare with, so the cell stays empty; the
      // rate below is treated the same way.
      if (m.Ttft.Old > 0) {
        ttft = Rounded(nanoseconds(m.Ttft.Old)) + " → " + Rounded(nanoseconds(m.Ttft.New)) + " (" +
               SignedPct(m.Ttft.Percent) + ")";
      }
      std::string rate;
      if (m.TokensPerS.Old > 0) {
        rate = text::Sprintf("%.1f → %.1f", m.TokensPerS.Old, m.TokensPerS.New) + " (" +
               SignedPct(m.TokensPerS.Percent) + ")";
      }
      body += std::string("<tr class=\"change") + (m.Regressed ? " regressed" : "") + "\"><td>" +
              E(m.Model) + "</td><td class=\"num\">" + Rounded(nanoseconds(m.Latency.Old)) +
              "</td><td class=\"num\">" + Rounded(nanoseconds(m.Latency.New)) +
              "</td><td class=\"num\">" + SignedMs(m.Latency.Delta) + " (" +
              SignedPct(m.Latency.Percent) + ")</td><td>" + ttft + "</td><td>" + rate +
              "</td><td>" + (m.Regressed ? "<b class=\"bad\">退化</b>" : "") + "</td></tr>\n";
    }
    body += "</table>\n";
  }
  return Page("运行对比", body);
}

void CheckHtmlTarget(const std::string& filename) {
  const Error err = io::CheckWritable(filename);
  if (err.ok()) return;
  term::Err(term::Colorize(term::Color::kYellow, "警告: HTML 报告将无法保存: " + err.message()) +
            "\n");
}

void SaveHtml(const std::string& html, const std::string& filename, bool report_on_stderr) {
  // The write comes first and the message describes its result; nothing is returned, so the caller
  // can't learn of a failure from this call.
  const Error err = io::WriteFile(filename, html);
  const term::Color color = err.ok() ? term::Color::kGreen : term::Color::kRed;
  const std::string line =
      err.ok() ? "✓ HTML 报告已保存到: " + filename : "保存 HTML 报告失败: " + err.message();
  if (report_on_stderr) {
    term::Err(term::Colorize(color, line) + "\n");
  } else {
    // Set apart by an empty line, as the saved results are.
    term::ColorPrintf(color, (err.ok() ? "\n" : "") + line);
  }
}

}  // namespace tolvex::cmd
