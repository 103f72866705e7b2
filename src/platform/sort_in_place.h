#pragma once
// Sorting records that are expensive to move (several strings each).

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolvex {

// Sorts records by less, not stable. The sort moves positions, not records,
// and the records are then moved into that order in place, one cycle of the
// permutation at a time, with no second list of records: each record moves
// once or twice instead of at every step of the sort. The order is the one
// std::sort of the records themselves gives, since the sort's steps depend
// only on what the comparisons return.
template <typename T, typename Less>
void SortInPlace(std::vector<T>& records, Less less) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t i, std::size_t j) { return less(records[i], records[j]); });
  // Position k takes the record at order[k]; a placed position is marked by order[k] == k.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T first = std::move(records[start]);
    std::size_t k = start;
    while (order[k] != start) {
      const std::size_t from = order[k];
      records[k] = std::move(records[from]);
      order[k] = k;
      k = from;
    }
    records[k] = std::move(first);
    order[k] = k;
  }
}

}  // namespace tolvex
