#pragma once
// The meaning of one line of a server-sent event stream of chat chunks.

#include <string>
#include <string_view>

namespace tolvex::client {

struct StreamLine {
  enum class Kind { kSkip, kPiece, kDone, kError };
  Kind kind = Kind::kSkip;
  std::string piece;  // kPiece: the content piece (never empty); kError: the payload as sent
};

// Reads one line (with or without its line feed): trimmed of Unicode white
// space; a data line is "data:" and its payload, one space after the colon
// taken away. The payload "[DONE]" ends the stream; one that is exactly one
// JSON chunk with at least one choice and a non-empty content in the first
// choice's delta gives that piece; one that is an error answer (IsErrorAnswer)
// fails the call. Every other line is skipped.
StreamLine ParseStreamLine(std::string_view line);

}  // namespace tolvex::client
