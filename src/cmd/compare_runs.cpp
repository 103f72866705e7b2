/*
 * Reduces each run to one record per model and sorts the models by how their outcome changed.
 * Gather groups the calls by model name and takes medians over the successful ones; CompareRuns
 * then looks up each new model among the old ones and files it in a list, and a second pass picks
 * up the old models that are gone. The summary is counted from the finished lists, so it must be
 * filled last.
 */
#include "cmd/compare_runs.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace tolvex::cmd {
namespace {

// A model's calls in one run, gathered before the medians are taken.
struct Gathered {
  std::string model;
  std::string channel;
  ModelRun run;
  // Successful calls only, so that a quick failure does not pull the median down.
  std::vector<double> latencies;
  std::vector<double> ttfts;
  std::vector<double> speeds;
};

// The models of a run in the order of first appearance, and where each is.
struct RunIndex {
  std::vector<Gathered> models;
  // Holds positions rather than pointers, because the vector moves its elements as it grows.
  std::unordered_map<std::string, std::size_t> at;
};

RunIndex Gather(const std::vector<RecordedCall>& calls) {
  RunIndex index;
  for (const RecordedCall& c : calls) {
    // The size before the push is the position the new element will get. For a name already seen,
    // try_emplace changes nothing and returns the earlier position.
    auto [it, fresh] = index.at.try_emplace(c.Model, index.models.size());
    if (fresh) index.models.push_back({c.Model, c.Channel, {}, {}, {}, {}});
    Gathered& g = index.models[it->second];
    ++g.run.Calls;
    if (c.Success) {
      ++g.run.Successes;
      g.latencies.push_back(static_cast<double>(c.Latency));
      // Zero stands for not measured and is kept out of the median.
      if (c.Ttft > 0) g.ttfts.push_back(static_cast<double>(c.Ttft));
      if (c.TokensPerS > 0) g.speeds.push_back(c.TokensPerS);
    } else if (g.run.Error.empty() && g.run.ErrorClass.empty()) {
      // The first failure that carries an error or a class is kept; later ones do not replace it.
      g.run.Error = c.Error;
      g.run.ErrorClass = c.ErrorClass;
    }
  }
  for (Gathered& g : index.models) {
    // One failed call makes the model a failure: 2 of 3 is not a success, though its latency is
    // still the median of those two.
    g.run.Success = g.run.Successes == g.run.Calls;
    // Without a successful call the list is empty and the median is 0. An even count can end in a
    // half, which llround takes away from zero: 100 and 101 give 101.
    g.run.Latency = std::llround(Median(g.latencies));
    g.run.Ttft = std::llround(Median(g.ttfts));
    g.run.TokensPerS = Median(g.speeds);
  }
  return index;
}

double PercentOf(double delta, double old) { return old == 0 ? 0 : delta * 100.0 / old; }

DurationChange Change(int64_t old_value, int64_t new_value) {
  const int64_t delta = new_value - old_value;
  return {old_value, new_value, delta,
          PercentOf(static_cast<double>(delta), static_cast<double>(old_value))};
}

RateChange Change(double old_value, double new_value) {
  const double delta = new_value - old_value;
  return {old_value, new_value, delta, PercentOf(delta, old_value)};
}

}  // namespace

// Reorders the caller's values, which Gather no longer needs in order.
double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  // After nth_element nothing before mid is greater than values[mid], so the largest there is the
  // lower middle value. For 4, 1, 3, 2 the middles are 2 and 3, and the result is 2.5.
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return lower + (upper - lower) / 2;
}

Comparison CompareRuns(const std::vector<RecordedCall>& old_run,
                       const std::vector<RecordedCall>& new_run, double threshold_percent) {
  const RunIndex olds = Gather(old_run);
  const RunIndex news = Gather(new_run);
  Comparison cmp;
  for (const Gathered& n : news.models) {
    ModelComparison m;
    m.Model = n.model;
    m.Channel = n.channel;
    m.New = n.run;
    const auto found = olds.at.find(n.model);
    if (found == olds.at.end()) {
      cmp.added.push_back(std::move(m));
      continue;
    }
    m.Old = olds.models[found->second].run;
    // Both outcomes decide the list, and the last branch is reached only when both runs succeeded,
    // so only there are latencies compared.
    if (m.Old.Success && !m.New.Success) {
      cmp.new_failures.push_back(std::move(m));
    } else if (!m.Old.Success && m.New.Success) {
      cmp.recovered.push_back(std::move(m));
    } else if (!m.Old.Success) {
      cmp.still_failing.push_back(std::move(m));
    } else {
      m.Latency = Change(m.Old.Latency, m.New.Latency);
      if (m.Old.Ttft > 0 && m.New.Ttft > 0) m.Ttft = Change(m.Old.Ttft, m.New.Ttft);
      if (m.Old.TokensPerS > 0 && m.New.TokensPerS > 0) {
        m.TokensPerS = Change(m.Old.TokensPerS, m.New.TokensPerS);
      }
      // Growth above the threshold's share of the old latency; an old
      // latency of 0 gives no base to measure growth against.
      m.Regressed = m.Old.Latency > 0 && static_cast<double>(m.Latency.Delta) * 100.0 >
                                             threshold_percent * static_cast<double>(m.Old.Latency);
      // Copied before the move below empties m. The limit itself does not count: with a threshold
      // of 10 and an old latency of 200, a new one of 220 passes and 221 is a regression.
      if (m.Regressed) cmp.regressions.push_back(m);
      cmp.changes.push_back(std::move(m));
    }
  }
  for (const Gathered& o : olds.models) {
    if (news.at.count(o.model) != 0) continue;
    ModelComparison m;
    m.Model = o.model;
    m.Channel = o.channel;
    m.Old = o.run;
    cmp.gone.push_back(std::move(m));
  }
  ComparisonSummary& s = cmp.summary;
  s.OldModels = static_cast<int64_t>(olds.models.size());
  s.NewModels = static_cast<int64_t>(news.models.size());
  s.Threshold = threshold_percent;
  s.NewFailures = static_cast<int64_t>(cmp.new_failures.size());
  s.Recovered = static_cast<int64_t>(cmp.recovered.size());
  s.StillFailing = static_cast<int64_t>(cmp.still_failing.size());
  s.Regressions = static_cast<int64_t>(cmp.regressions.size());
  s.Added = static_cast<int64_t>(cmp.added.size());
  s.Gone = static_cast<int64_t>(cmp.gone.size());
  s.Changes = static_cast<int64_t>(cmp.changes.size());
  return cmp;
}

}  // namespace tolvex::cmd
