#pragma once
// The meaning of one line of a server-sent event stream of chat chunks.

#include <string>
#include <string_view>

namespace tolvex::client {

struct StreamLine {
  enum class Kind { kSkip, kPiece, kDone };
  Kind kind = Kind::kSkip;
  std::string piece;  // the content piece, for kPiece (never empty)
};

// Reads one line (with or without its line feed): trimmed of Unicode white
// space; "data: [DONE]" ends the stream; another "data: " line whose payload
// is exactly one JSON chunk with at least one choice and a non-empty content
// in the first choice's delta gives that piece; every other line is skipped.
StreamLine ParseStreamLine(std::string_view line);

}  // namespace tolvex::client
