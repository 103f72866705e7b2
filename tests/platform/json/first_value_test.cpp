#include "platform/json/first_value.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::json {
namespace {

// Fed one byte at a time, the scanner reports completion exactly where the
// first value ends (or, for a body no value can begin, at once).
TEST(FirstValueScannerTest, CompleteExactlyWhereTheFirstValueEnds) {
  struct Case {
    std::string in;
    std::size_t complete_after;  // bytes fed when Feed first returns true; 0: never
  } cases[] = {
      {R"({"a":"}]\"{"})", 13},
      {R"(  [1,[2],{"b":[]}] tail)", 18},
      {R"({"data":[{"id":"m"}]})", 21},
      {R"("just \" text" more)", 14},
      {"null ", 4},
      {"false", 5},
      {"123 ", 4},
      {"-1.5e3", 0},  // a number at the end of what arrived may go on
      {"<html>", 1},
      {R"({"a":[)", 0},
      {R"({"a":"\\")", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    FirstValueScanner scan;
    std::size_t fed = 0, at = 0;
    for (char ch : c.in) {
      ++fed;
      if (scan.Feed(std::string_view(&ch, 1)) && at == 0) at = fed;
    }
    EXPECT_EQ(at, c.complete_after) << c.in;
    FirstValueScanner whole;
    EXPECT_EQ(whole.Feed(c.in), c.complete_after != 0) << c.in;
  }
}

}  // namespace
}  // namespace tolvex::json
