/*
 * Holds TrimmedBaseURL to a table of inputs: one trailing "/v1" and the slashes around it come
 * off, and an empty result means there is nothing to suggest.
 */
#include "cmd/base_url_hint.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::cmd {
namespace {

TEST(TrimmedBaseURLTest, DropsTheVersionAndTrailingSlashesOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://gw.example/v1", "https://gw.example"},
      {"https://gw.example/v1/", "https://gw.example"},
      {"https://gw.example/", "https://gw.example"},
      {"https://gw.example//v1//", "https://gw.example"},
      {"https://gw.example/api/v1", "https://gw.example/api"},
      {"http://127.0.0.1:4000/v1/v1", "http://127.0.0.1:4000/v1"},  // one version at a time
      // Nothing to suggest: no such ending, or nothing left.
      {"https://gw.example", ""},
      {"https://gw.example/api", ""},
      {"https://gw.example/v2", ""},
      {"https://gw.example/V1", ""},
      {"https://gw.example/xv1", ""},
      {"/", ""},
      {"/v1", ""},
      {"", ""},
  };
  // The input is printed because several rows want the same result.
  for (const auto& c : cases) EXPECT_EQ(TrimmedBaseURL(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tolvex::cmd
