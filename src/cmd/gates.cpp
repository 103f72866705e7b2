/*
 * Parses the pass or fail limits of a run and checks its results against them. Parse validates the
 * flag texts and fills optional members, where an unset one means that the gate is absent. Check
 * then gives one line per set member, sending both time limits through LimitGate with a small
 * function that picks the figure, and counting successes itself. Both paths use CountsAsSuccess,
 * so a warning is treated alike in each gate.
 */
#include "cmd/gates.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "cmd/measure.h"
#include "platform/term/duration.h"
#include "platform/text/format.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

// A count of 0 or more in plain decimal digits.
std::optional<int64_t> ParseCount(const std::string& s) {
  // At most 18 digits keep the value below 10^18, inside int64_t, so the loop cannot overflow.
  // Longer texts are refused even when they only have leading zeros.
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A share from 0 to 100 in decimal ("80", "99.5").
std::optional<double> ParsePercent(const std::string& s) {
  // Keeps out signs, exponents, spaces and words such as "nan" or "inf", which strtod would
  // accept.
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  // Refuses ".5", "5." and "1.2.3", while "99.5" passes.
  if (s.front() == '.' || s.back() == '.' || s.find('.') != s.rfind('.')) return std::nullopt;
  // strtod sets errno on a range error but does not clear it, so an old value would make a good
  // number look bad.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || v > 100) return std::nullopt;
  return v;
}

bool CountsAsSuccess(const Result& r, bool fail_on_warning) {
  return r.Success && !(fail_on_warning && r.Warning);
}

}  // namespace

ErrorOr<Gates> Gates::Parse(const GateFlags& flags, bool streamed, bool repeated) {
  Gates g;
  g.per_model_p90_ = repeated;
  if (!flags.MaxLatency.empty()) {
    ErrorOr<nanoseconds> d = term::ParseDuration(flags.MaxLatency);
    if (!d.ok() || d.value() <= nanoseconds(0)) {
      return Error::Invalid("--max-latency 的值无效: \"" + flags.MaxLatency +
                            "\" (应为大于 0 的时长，如 30s, 1500ms)");
    }
    g.max_latency_ = d.value();
  }
  // Tested before the value is parsed, so without streaming even an unreadable duration gets this
  // message.
  if (!flags.MaxTtft.empty() && !streamed) return Error::Invalid("--max-ttft 需要 --stream");
  if (!flags.MaxTtft.empty()) {
    ErrorOr<nanoseconds> d = term::ParseDuration(flags.MaxTtft);
    if (!d.ok() || d.value() <= nanoseconds(0)) {
      return Error::Invalid("--max-ttft 的值无效: \"" + flags.MaxTtft +
                            "\" (应为大于 0 的时长，如 2s, 800ms)");
    }
    g.max_ttft_ = d.value();
  }
  if (!flags.FailOn.empty()) {
    if (flags.FailOn != "warning") {
      return Error::Invalid("--fail-on 的值无效: \"" + flags.FailOn + "\" (只支持 warning)");
    }
    g.fail_on_warning_ = true;
  }
  if (!flags.MinSuccess.empty()) {
    MinSuccess m{.label = "--min-success", .given = flags.MinSuccess};
    const std::string& v = flags.MinSuccess;
    bool ok = false;
    // v is not empty here, so back() is valid. A lone "%" leaves an empty text, which ParsePercent
    // refuses.
    if (v.back() == '%') {
      const std::optional<double> p = ParsePercent(v.substr(0, v.size() - 1));
      ok = p.has_value();
      m.share = true;
      // The 0 is only a filler for a failed parse; the ok test below returns an error before it
      // can be used as a limit.
      m.percent = p.value_or(0);
    } else {
      const std::optional<int64_t> n = ParseCount(v);
      ok = n.has_value();
      m.count = n.value_or(0);
    }
    if (!ok) {
      return Error::Invalid("--min-success 的值无效: \"" + v +
                            "\" (应为成功调用数 N 或 0 到 100 的比例 N%)");
    }
    // An explicit --min-success wins over the implied 100%, but warnings still count as failures:
    // with 80% and --fail-on warning, 8 clean successes out of 10 hold the gate.
    g.min_success_ = std::move(m);
  } else if (g.fail_on_warning_) {
    g.min_success_ =
        MinSuccess{.label = "--fail-on warning", .given = "100%", .share = true, .percent = 100};
  }
  return g;
}

// Collects the figures, finds the largest, counts those over the limit and words the verdict. `of`
// is a plain function pointer, so a lambda passed for it must capture nothing; a nullopt from it
// leaves that call out. The model names are views into results and are not copied until the line
// is built.
GateLine Gates::LimitGate(std::string_view flag, std::string_view figure, nanoseconds limit_value,
                          const std::vector<Result>& results,
                          std::optional<nanoseconds> (*of)(const Result&)) const {
  // What is held to the limit: each success's figure, or each model's p90,
  // the models in the order of their first call.
  struct Measured {
    std::string_view model;
    nanoseconds value;
  };
  std::vector<Measured> measured;
  if (per_model_p90_) {
    std::vector<std::pair<std::string_view, std::vector<nanoseconds>>> by_model;
    for (const Result& r : results) {
      if (!CountsAsSuccess(r, fail_on_warning_)) continue;
      const std::optional<nanoseconds> v = of(r);
      if (!v) continue;
      // A linear search over a vector keeps the models in the order of their first counted figure,
      // which a sorted or hashed map would lose.
      auto it = std::find_if(by_model.begin(), by_model.end(),
                             [&r](const auto& m) { return m.first == r.Model; });
      if (it == by_model.end()) it = by_model.insert(by_model.end(), {r.Model, {}});
      it->second.push_back(*v);
    }
    for (auto& [model, values] : by_model) {
      // A model is entered only together with a value, so the list is never empty here.
      std::sort(values.begin(), values.end());
      measured.push_back({model, Percentile(values, 0.90)});
    }
  } else {
    for (const Result& r : results) {
      if (!CountsAsSuccess(r, fail_on_warning_)) continue;
      if (const std::optional<nanoseconds> v = of(r)) measured.push_back({r.Model, *v});
    }
  }
  int64_t over = 0;
  const Measured* worst = nullptr;
  for (const Measured& m : measured) {
    if (m.value > limit_value) ++over;
    // A figure equal to the limit is not over it, and on a tie the earlier entry stays the worst.
    // The pointer stays valid because measured no longer grows.
    if (worst == nullptr || m.value > worst->value) worst = &m;
  }
  const std::string limit = term::FormatDuration(limit_value);
  const std::string name(flag);
  const std::string shown =
      per_model_p90_ ? "最大 p90 " + std::string(figure) : "最大" + std::string(figure);
  GateLine line{.held = over == 0};
  // Null means that nothing was measured; over is then 0 and the gate holds. This has to come
  // first, as the other branches dereference worst.
  if (worst == nullptr) {
    line.text = "✓ " + name + " 通过: 没有成功的调用, 上限 " + limit;
  } else if (over == 0) {
    line.text = "✓ " + name + " 通过: " + shown + " " + term::FormatDuration(worst->value) +
                ", 上限 " + limit;
  } else {
    line.text = text::Sprintf("✗ %s 未通过: %d 个%s超过上限, %s %s (%s), 上限 %s", name, over,
                              per_model_p90_ ? "模型" : "调用", shown,
                              term::FormatDuration(worst->value), worst->model, limit);
  }
  return line;
}

std::vector<GateLine> Gates::Check(const std::vector<Result>& results) const {
  std::vector<GateLine> lines;
  if (max_latency_) {
    lines.push_back(LimitGate("--max-latency", "延迟", *max_latency_, results,
                              [](const Result& r) { return std::optional(r.Latency); }));
  }
  if (max_ttft_) {
    lines.push_back(LimitGate("--max-ttft", "首 token 时间", *max_ttft_, results,
                              [](const Result& r) { return r.Ttft; }));
  }
  if (min_success_) {
    // The share is compared without dividing: 4 successes of 5 against 80% gives 400 >= 400, which
    // holds. With no results both sides are 0, so a share holds while a count of 1 does not.
    const MinSuccess& m = *min_success_;
    const auto total = static_cast<int64_t>(results.size());
    int64_t successes = 0;
    for (const Result& r : results) successes += CountsAsSuccess(r, fail_on_warning_) ? 1 : 0;
    // Counts are far below 2^53, so the products are exact.
    const bool held =
        m.share ? static_cast<double>(successes) * 100 >= m.percent * static_cast<double>(total)
                : successes >= m.count;
    std::string figure = text::Sprintf("成功 %d/%d", successes, total);
    if (m.share) {
      // For display only, with 0 shown instead of dividing by an empty total. Rounding does not
      // touch the verdict: 2999 of 3000 prints as 100.0% yet fails a limit of 100%.
      const double share =
          total == 0 ? 0 : 100.0 * static_cast<double>(successes) / static_cast<double>(total);
      figure += text::Sprintf(" (%.1f%%)", share);
    }
    lines.push_back({.held = held,
                     .text = std::string(held ? "✓ " : "✗ ") + m.label +
                             (held ? " 通过: " : " 未通过: ") + figure + ", 要求至少 " + m.given});
  }
  return lines;
}

}  // namespace tolvex::cmd
