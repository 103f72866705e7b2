#include "platform/sort_in_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tolvex {
namespace {

struct Rec {
  int key;
  std::string payload;  // tells records of equal keys apart
  bool operator==(const Rec&) const = default;
};

// The order is exactly the one std::sort gives the records themselves, equal
// keys included, for lists with and without repeats and already in order.
TEST(SortInPlaceTest, GivesTheOrderOfSortingTheRecordsThemselves) {
  struct Case {
    std::size_t size;
    int keys;  // keys are drawn from 0..keys-1
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {17, 3}, {100, 1000}, {5000, 7}, {5000, 100000}};
  std::mt19937 rng(7);
  const auto less = [](const Rec& a, const Rec& b) { return a.key < b.key; };
  for (const auto& c : cases) {
    std::vector<Rec> records;
    std::uniform_int_distribution<int> pick(0, c.keys - 1);
    for (std::size_t i = 0; i < c.size; ++i) {
      records.push_back({pick(rng), "record number " + std::to_string(i) + " of the list"});
    }
    for (bool presorted : {false, true}) {
      std::vector<Rec> want = records;
      std::sort(want.begin(), want.end(), less);
      std::vector<Rec> got = presorted ? want : records;
      if (presorted) std::sort(want.begin(), want.end(), less);
      SortInPlace(got, less);
      EXPECT_EQ(got, want) << c.size << " records, " << c.keys << " keys";
    }
  }
}

}  // namespace
}  // namespace tolvex
