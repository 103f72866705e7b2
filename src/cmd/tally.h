#pragma once
// The figures the reports give for a group of results: how many, how many
// succeeded, and their mean latency.

#include <chrono>
#include <cstdint>

#include "cmd/result.h"

namespace tolvex::cmd {

// Success count, result count and latency sum of a group of results.
struct Tally {
  int64_t count = 0;
  int64_t successes = 0;
  std::chrono::nanoseconds sum{0};

  void Add(const Result& r) {
    ++count;
    if (r.Success) ++successes;
    sum += r.Latency;
  }
  // The mean latency; 0 for an empty group.
  std::chrono::nanoseconds Mean() const {
    return count == 0 ? std::chrono::nanoseconds(0) : sum / count;
  }
};

}  // namespace tolvex::cmd
