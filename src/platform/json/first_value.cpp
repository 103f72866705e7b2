/*
 * Runs a state machine over the bytes, keeping its place in members so that a piece may end
 * anywhere, even inside an escape or a literal. The first byte that is not space picks the path:
 * container, string or scalar. Containers and strings hand over to each other until the depth
 * returns to zero.
 */
#include "platform/json/first_value.h"

#include <cstring>

#include "platform/json/syntax.h"

namespace tolvex::json {

bool FirstValueScanner::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (p != end) {
    switch (state_) {
      case State::kDone:
        return true;
      case State::kBefore: {
        const char c = *p;
        if (IsJsonSpace(c)) {
          ++p;
          break;
        }
        if (c == '{' || c == '[') {
          depth_ = 1;
          state_ = State::kContainer;
        } else if (c == '"') {
          top_string_ = true;
          state_ = State::kString;
        } else if (c == 't' || c == 'n' || c == 'f') {
          // The first letter is not consumed here: kScalar counts it too, so "true" goes 4, 3, 2,
          // 1 and reaches 0 on its 'e'.
          literal_left_ = c == 'f' ? 5 : 4;
          state_ = State::kScalar;
          continue;
        } else if (c == '-' || IsJsonDigit(c)) {
          number_ = true;
          state_ = State::kScalar;
        } else {
          state_ = State::kDone;  // no value can begin here: the reader fails on this byte
          return true;
        }
        ++p;
        break;
      }
      case State::kString: {
        // Runs without a quote or a backslash are skipped whole.
        while (p != end && !escaped_) {
          const void* q = std::memchr(p, '"', end - p);
          // Searches only up to the quote found, since a backslash beyond it belongs to later
          // text.
          const void* b = std::memchr(p, '\\', (q ? static_cast<const char*>(q) : end) - p);
          if (b != nullptr) {
            p = static_cast<const char*>(b) + 1;
            escaped_ = true;
            break;
          }
          if (q == nullptr) {
            p = end;
            break;
          }
          p = static_cast<const char*>(q) + 1;
          if (top_string_) {
            state_ = State::kDone;
            return true;
          }
          state_ = State::kContainer;
          break;
        }
        // If the piece ended right after the backslash, escaped_ stays set and the next piece's
        // first byte is skipped, so an escaped quote never closes the string.
        if (p != end && escaped_) {
          escaped_ = false;
          ++p;
        }
        break;
      }
      case State::kContainer: {
        const char c = *p++;
        if (c == '"') {
          state_ = State::kString;
        } else if (c == '{' || c == '[') {
          // Both bracket kinds share one count: "[{}]" goes 1, 2, 1, 0.
          ++depth_;
        } else if ((c == '}' || c == ']') && --depth_ == 0) {
          state_ = State::kDone;
          return true;
        }
        break;
      }
      case State::kScalar:
        if (number_) {
          const char c = *p;
          // A number has no closing byte, so "42" completes only when a byte such as a newline
          // follows.
          if (!IsJsonDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            state_ = State::kDone;
            return true;
          }
        } else if (--literal_left_ == 0) {
          state_ = State::kDone;
          return true;
        }
        ++p;
        break;
    }
  }
  return state_ == State::kDone;
}

}  // namespace tolvex::json
