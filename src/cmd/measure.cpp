#include "cmd/measure.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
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

// One model's calls in the section. Its figures are a stretch of one flat
// array per kind, so that 10,000 models make three allocations, not 30,000.
struct ModelFigures {
  std::string_view model;  // kept alive by the results
  int64_t calls = 0, successes = 0;
  std::size_t latency_at = 0, ttft_at = 0, tpot_at = 0;  // where each stretch starts
  std::size_t latency_n = 0, ttft_n = 0, tpot_n = 0;
  std::optional<nanoseconds> key;  // the mean the order compares
};

// The mean of values (not empty), integer division.
nanoseconds Mean(std::span<const nanoseconds> values) {
  nanoseconds sum{0};
  for (nanoseconds v : values) sum += v;
  return sum / static_cast<int64_t>(values.size());
}

std::optional<Spread> SpreadIfAny(std::vector<nanoseconds>& all, std::size_t at, std::size_t n) {
  if (n == 0) return std::nullopt;
  return SpreadInPlace(std::span<nanoseconds>(all).subspan(at, n));
}

// The mean of a stretch as its spread has it, without sorting it.
std::optional<nanoseconds> MeanOf(const std::vector<nanoseconds>& all, std::size_t at,
                                  std::size_t n) {
  if (n == 0) return std::nullopt;
  return Mean(std::span<const nanoseconds>(all).subspan(at, n));
}

// Whether a comes before b: models with the figure before those without it,
// then by the figure, then by name.
bool Before(const ModelFigures& a, const ModelFigures& b) {
  if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
  if (a.key && *a.key != *b.key) return *a.key < *b.key;
  return a.model < b.model;
}

// One line of spreads, appended: "  <label> 平均 ... | 最大 ...".
void AppendSpread(std::string* out, std::string_view padded_label, const std::optional<Spread>& s,
                  nanoseconds (*round)(nanoseconds)) {
  if (!s) return;
  const std::pair<std::string_view, nanoseconds> parts[] = {
      {" 平均 ", s->mean}, {" | 最小 ", s->min}, {" | p50 ", s->p50},
      {" | p90 ", s->p90}, {" | p99 ", s->p99},  {" | 最大 ", s->max}};
  out->append("  ");
  out->append(padded_label);
  for (const auto& [text, value] : parts) {
    out->append(text);
    term::AppendDuration(out, round(value));
  }
  out->push_back('\n');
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

nanoseconds Percentile(std::span<const nanoseconds> sorted, double q) {
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double a = static_cast<double>(sorted[lo].count());
  const double b = static_cast<double>(sorted[hi].count());
  return nanoseconds(std::llround(a + (b - a) * (pos - static_cast<double>(lo))));
}

Spread SpreadOf(std::vector<nanoseconds> values) { return SpreadInPlace(values); }

Spread SpreadInPlace(std::span<nanoseconds> values) {
  // One call per model is the usual run: every figure is that call's.
  if (values.size() == 1)
    return Spread{values[0], values[0], values[0], values[0], values[0], values[0]};
  std::sort(values.begin(), values.end());
  Spread s;
  s.mean = Mean(values);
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
  std::vector<std::size_t> model_of(results.size());
  models.reserve(results.size());
  position.reserve(results.size());
  // First the stretch each model needs, then the figures into their stretches.
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    const auto [at, added] = position.try_emplace(r.Model, models.size());
    if (added) models.emplace_back().model = r.Model;
    model_of[i] = at->second;
    ModelFigures& m = models[at->second];
    ++m.calls;
    if (!r.Success) continue;
    ++m.successes;
    ++m.latency_n;
    if (r.Ttft) ++m.ttft_n;
    if (r.Tpot) ++m.tpot_n;
  }
  std::size_t latency_total = 0, ttft_total = 0, tpot_total = 0;
  for (ModelFigures& m : models) {
    m.latency_at = latency_total, latency_total += m.latency_n, m.latency_n = 0;
    m.ttft_at = ttft_total, ttft_total += m.ttft_n, m.ttft_n = 0;
    m.tpot_at = tpot_total, tpot_total += m.tpot_n, m.tpot_n = 0;
  }
  std::vector<nanoseconds> latency(latency_total), ttft(ttft_total), tpot(tpot_total);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    if (!r.Success) continue;
    ModelFigures& m = models[model_of[i]];
    latency[m.latency_at + m.latency_n++] = r.Latency;
    if (r.Ttft) ttft[m.ttft_at + m.ttft_n++] = *r.Ttft;
    if (r.Tpot) tpot[m.tpot_at + m.tpot_n++] = *r.Tpot;
  }
  std::vector<const ModelFigures*> order;
  order.reserve(models.size());
  for (ModelFigures& m : models) {
    switch (sort) {
      case MeasureSort::kName:
        break;
      case MeasureSort::kTtft:
        m.key = MeanOf(ttft, m.ttft_at, m.ttft_n);
        break;
      case MeasureSort::kLatency:
        m.key = MeanOf(latency, m.latency_at, m.latency_n);
        break;
      case MeasureSort::kTps:  // most tokens per second first: the shortest time per token
        m.key = MeanOf(tpot, m.tpot_at, m.tpot_n);
        break;
    }
    order.push_back(&m);
  }
  std::sort(order.begin(), order.end(),
            [](const ModelFigures* a, const ModelFigures* b) { return Before(*a, *b); });
  term::Out("\n");
  term::PrintFramedTitle("                        性能指标");
  // The labels padded as "%-7s" pads them, once.
  const std::string latency_label = text::Sprintf("%-7s", "延迟");
  const std::string ttft_label = text::Sprintf("%-7s", "首token");
  const std::string tpot_label = text::Sprintf("%-7s", "每token");
  // The lines are gathered and handed over a block at a time: at 10,000
  // models, formatting them one call at a time took longer than the sort.
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block, title;
  for (const ModelFigures* m : order) {
    title.assign("\n【");
    term::AppendVisible(&title, m->model);
    title.append("】 成功 ");
    title.append(std::to_string(m->successes));
    title.push_back('/');
    title.append(std::to_string(m->calls));
    term::AppendColorLine(&block, term::Color::kGreen, title);
    AppendSpread(&block, latency_label, SpreadIfAny(latency, m->latency_at, m->latency_n),
                 term::RoundToMillisecond);
    AppendSpread(&block, ttft_label, SpreadIfAny(ttft, m->ttft_at, m->ttft_n),
                 term::RoundToMillisecond);
    AppendSpread(&block, tpot_label, SpreadIfAny(tpot, m->tpot_at, m->tpot_n), RoundToMicrosecond);
    if (block.size() >= kBlock) {
      term::Out(block);
      block.clear();
    }
  }
  term::Out(block);
}

bool RefusesStreamOptions(const Error& e) {
  return e.Is(ErrorKind::kHttpStatus) && (e.status() == 400 || e.status() == 422) &&
         e.message().find(kRefusedUsage) != std::string::npos;
}

}  // namespace tolvex::cmd
