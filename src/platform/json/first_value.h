#pragma once
// Tells, as the bytes of a body arrive, when its first JSON value is complete,
// so that a reader can stop the transfer there instead of waiting for the end
// of a body that the server leaves open.

#include <cstddef>
#include <string_view>

namespace tolvex::json {

// Follows brackets and strings without checking the grammar. Once Feed returns
// true, reading the bytes fed so far with the readers of this folder gives the
// same result as reading the whole body: the first value either ends within
// them or fails at a byte within them.
class FirstValueScanner {
 public:
  // Scans the next piece; true once the first value is complete (and from then on).
  bool Feed(std::string_view piece);

 private:
  enum class State { kBefore, kContainer, kString, kScalar, kDone };
  State state_ = State::kBefore;
  bool top_string_ = false;  // the first value is itself a string
  bool escaped_ = false;
  bool number_ = false;  // kScalar: a number, else a literal
  std::size_t literal_left_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace tolvex::json
