#include "cmd/measure.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "cmd/failure_class.h"
#include "cmd/fanout.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kRefusedUsage = "stream_options";

// A duration to the microsecond, a half away from zero: per-token times are
// often below a millisecond.
nanoseconds RoundToMicrosecond(nanoseconds d) {
  const int64_t n = d.count();
  const int64_t q = n / 1000, r = n % 1000;
  if (r >= 500) return nanoseconds((q + 1) * 1000);
  if (r <= -500) return nanoseconds((q - 1) * 1000);
  return nanoseconds(q * 1000);
}

std::optional<Spread> SpreadIfAny(const std::vector<nanoseconds>& v) {
  if (v.empty()) return std::nullopt;
  return SpreadOf(v);
}

// One model's calls in the section, and their spreads once all are in: the
// order of the section compares the means many times over.
struct ModelFigures {
  std::string model;
  int64_t calls = 0, successes = 0;
  std::vector<nanoseconds> latency, ttft, tpot;
  std::optional<Spread> latency_spread, ttft_spread, tpot_spread;

  void Summarise() {
    latency_spread = SpreadIfAny(latency);
    ttft_spread = SpreadIfAny(ttft);
    tpot_spread = SpreadIfAny(tpot);
  }
};

void PrintSpread(std::string_view label, const std::optional<Spread>& s,
                 nanoseconds (*round)(nanoseconds)) {
  if (!s) return;
  auto f = [round](nanoseconds d) { return term::FormatDuration(round(d)); };
  term::Out(text::Sprintf("  %-7s 平均 %s | 最小 %s | p50 %s | p90 %s | p99 %s | 最大 %s\n", label,
                          f(s->mean), f(s->min), f(s->p50), f(s->p90), f(s->p99), f(s->max)));
}

std::optional<nanoseconds> MeanOf(const std::optional<Spread>& s) {
  if (!s) return std::nullopt;
  return s->mean;
}

// Whether a comes before b under `sort`: models with the figure before those
// without it, then by the figure, then by name.
bool Before(const ModelFigures& a, const ModelFigures& b, MeasureSort sort) {
  std::optional<nanoseconds> x, y;
  switch (sort) {
    case MeasureSort::kName:
      break;
    case MeasureSort::kTtft:
      x = MeanOf(a.ttft_spread), y = MeanOf(b.ttft_spread);
      break;
    case MeasureSort::kLatency:
      x = MeanOf(a.latency_spread), y = MeanOf(b.latency_spread);
      break;
    case MeasureSort::kTps:  // most tokens per second first: the shortest time per token
      x = MeanOf(a.tpot_spread), y = MeanOf(b.tpot_spread);
      break;
  }
  if (x.has_value() != y.has_value()) return x.has_value();
  if (x && *x != *y) return *x < *y;
  return a.model < b.model;
}

}  // namespace

std::optional<MeasureSort> ParseMeasureSort(std::string_view word) {
  if (word == "ttft") return MeasureSort::kTtft;
  if (word == "latency") return MeasureSort::kLatency;
  if (word == "tps") return MeasureSort::kTps;
  if (word == "name") return MeasureSort::kName;
  return std::nullopt;
}

void AddOutputSpeed(Result& r) {
  if (!r.Ttft || r.TokensOut < 2 || r.Latency <= *r.Ttft) return;
  r.Tpot = (r.Latency - *r.Ttft) / (r.TokensOut - 1);
  if (r.Tpot->count() > 0) r.TokensPerS = 1e9 / static_cast<double>(r.Tpot->count());
}

Result StreamedResult(const models::ModelInfo& model, client::StreamOutcome&& o) {
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  r.Latency = o.ended - o.started;
  r.ResponseTime = term::FormatDuration(r.Latency);
  const client::StreamFigures& f = o.answer.figures;
  if (f.first_piece) r.Ttft = *f.first_piece - o.started;
  if (f.first_content) r.Ttfc = *f.first_content - o.started;
  if (!f.reasoning.empty()) r.Reasoning = f.reasoning;
  if (f.reasoning_tokens) r.ReasoningTokens = *f.reasoning_tokens;
  if (!f.finish_reason.empty()) r.FinishReason = f.finish_reason;
  if (!o.answer.error.ok()) {
    r.Error = o.canceled ? std::string(kCanceledError) : o.answer.error.message();
    r.ErrorClass = o.canceled ? "canceled" : FailureClass(o.answer.error);
    return r;
  }
  r.Success = true;
  r.Content = std::move(o.answer.text);
  r.TokensIn = f.prompt_tokens.value_or(0);
  if (f.completion_tokens) {
    r.TokensOut = *f.completion_tokens;
  } else {
    r.TokensOut = f.pieces;
    r.TokensEstimated = true;
  }
  // The warnings of a whole answer, from what the stream gave.
  client::ChatResponse seen;
  seen.Choices.emplace(1);
  seen.Choices->front().Message.Content = r.Content;
  seen.Choices->front().FinishReason = f.finish_reason;
  seen.Reasoned = !f.reasoning.empty();
  seen.Usage.CompletionTokens = r.TokensOut;
  seen.Usage.PromptTokens = r.TokensIn;
  if (const std::string_view warning = SuccessWarning(seen); !warning.empty()) {
    r.Warning = warning;
  }
  AddOutputSpeed(r);
  return r;
}

std::string MeasuredProgressLine(const Result& r) {
  std::string line = ProgressLine(r);
  line.pop_back();  // its line feed
  const std::string ttft =
      r.Ttft ? term::FormatDuration(term::RoundToMillisecond(*r.Ttft)) : std::string("-");
  const std::string tps = r.TokensPerS ? text::Sprintf("%.1f", *r.TokensPerS) : std::string("-");
  return line + text::Sprintf(" 首token %8s %8s token/s\n", ttft, tps);
}

nanoseconds Percentile(const std::vector<nanoseconds>& sorted, double q) {
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double a = static_cast<double>(sorted[lo].count());
  const double b = static_cast<double>(sorted[hi].count());
  return nanoseconds(std::llround(a + (b - a) * (pos - static_cast<double>(lo))));
}

Spread SpreadOf(std::vector<nanoseconds> values) {
  std::sort(values.begin(), values.end());
  Spread s;
  nanoseconds sum{0};
  for (nanoseconds v : values) sum += v;
  s.mean = sum / static_cast<int64_t>(values.size());
  s.min = values.front();
  s.max = values.back();
  s.p50 = Percentile(values, 0.50);
  s.p90 = Percentile(values, 0.90);
  s.p99 = Percentile(values, 0.99);
  return s;
}

void OutputMeasureReport(const std::vector<Result>& results, MeasureSort sort) {
  // A model's position in `models`, by its id (kept alive by `results`).
  std::unordered_map<std::string_view, std::size_t> position;
  std::vector<ModelFigures> models;
  models.reserve(results.size());  // never moved while it fills
  position.reserve(results.size());
  for (const Result& r : results) {
    const auto [at, added] = position.try_emplace(r.Model, models.size());
    if (added) models.emplace_back().model = r.Model;
    ModelFigures& m = models[at->second];
    ++m.calls;
    if (!r.Success) continue;
    ++m.successes;
    m.latency.push_back(r.Latency);
    if (r.Ttft) m.ttft.push_back(*r.Ttft);
    if (r.Tpot) m.tpot.push_back(*r.Tpot);
  }
  // The order is found on pointers: the figures are large to move.
  std::vector<const ModelFigures*> order;
  order.reserve(models.size());
  for (ModelFigures& m : models) {
    m.Summarise();
    order.push_back(&m);
  }
  std::sort(order.begin(), order.end(), [sort](const ModelFigures* a, const ModelFigures* b) {
    return Before(*a, *b, sort);
  });
  term::Out("\n");
  term::PrintFramedTitle("                        性能指标");
  for (const ModelFigures* m : order) {
    term::ColorPrintf(term::Color::kGreen, "\n【%s】 成功 %d/%d", term::Visible(m->model),
                      m->successes, m->calls);
    PrintSpread("延迟", m->latency_spread, term::RoundToMillisecond);
    PrintSpread("首token", m->ttft_spread, term::RoundToMillisecond);
    PrintSpread("每token", m->tpot_spread, RoundToMicrosecond);
  }
}

bool RefusesStreamOptions(const Error& e) {
  return e.Is(ErrorKind::kHttpStatus) && (e.status() == 400 || e.status() == 422) &&
         e.message().find(kRefusedUsage) != std::string::npos;
}

}  // namespace tolvex::cmd
