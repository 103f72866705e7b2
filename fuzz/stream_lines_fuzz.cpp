// The event-stream line handling on arbitrary bytes: the line splitter fed in
// pieces of fuzzer-chosen sizes, the pull reader over the same bytes, and the
// meaning of every line. Input: two bytes that seed the piece sizes, then the
// body of the stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/answer_error.h"
#include "client/records.h"
#include "client/stream_line.h"
#include "fuzz_check.h"
#include "platform/io/line_reader.h"
#include "platform/text/unicode.h"

namespace {

using tolvex::client::DecodeStreamChunk;
using tolvex::client::IsErrorAnswer;
using tolvex::client::ParseStreamLine;
using tolvex::client::StreamLine;
using tolvex::fuzz::Check;
namespace io = tolvex::io;

// Piece sizes from 1 to 64, a small xorshift generator seeded by the input.
class Pieces {
 public:
  explicit Pieces(uint32_t seed) : state_(seed | 1) {}
  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return 1 + state_ % 64;
  }

 private:
  uint32_t state_;
};

// The payload of a data line ("data:", then at most one space taken away), or
// nothing for a line of another kind.
std::optional<std::string_view> Payload(std::string_view line) {
  const std::string_view trimmed = tolvex::text::TrimSpace(line);
  if (!trimmed.starts_with("data:")) return std::nullopt;
  std::string_view payload = trimmed.substr(5);
  if (payload.starts_with(' ')) payload.remove_prefix(1);
  return payload;
}

// A piece is the first choice's content of the one chunk the payload holds; an
// error is a payload that holds an error answer and no choice.
void CheckPiece(std::string_view line) {
  const std::optional<std::string_view> payload = Payload(line);
  if (!payload || *payload == "[DONE]") return;
  const auto chunk = DecodeStreamChunk(*payload);
  const StreamLine parsed = ParseStreamLine(line);
  const bool choice = chunk.ok() && chunk.value().Choices && !chunk.value().Choices->empty();
  const bool piece = choice && !chunk.value().Choices->front().Delta.Content.empty();
  Check(piece == (parsed.kind == StreamLine::Kind::kPiece), "a piece taken or lost", line);
  if (piece) {
    Check(parsed.piece == chunk.value().Choices->front().Delta.Content, "another piece", line);
  }
  const bool error = !choice && IsErrorAnswer(*payload, tolvex::json::ParseMode::kWholeInput);
  Check(error == (parsed.kind == StreamLine::Kind::kError), "an error taken or lost", line);
  if (error) Check(parsed.piece == *payload, "an error told with another text", line);
}

void CheckLine(std::string_view line) {
  Check(!line.empty() && line.back() == '\n', "a line without its line feed", line);
  Check(line.find('\n') == line.size() - 1, "a line with a line feed inside", line);
  const StreamLine with_lf = ParseStreamLine(line);
  const StreamLine without_lf = ParseStreamLine(line.substr(0, line.size() - 1));
  Check(with_lf.kind == without_lf.kind && with_lf.piece == without_lf.piece,
        "the line feed changes the meaning of a line", line);
  if (with_lf.kind == StreamLine::Kind::kPiece) {
    Check(!with_lf.piece.empty(), "an empty piece", line);
  }
  if (with_lf.kind == StreamLine::Kind::kDone) {
    Check(Payload(line) == "[DONE]", "an end marker that is none", line);
  }
  if (with_lf.kind != StreamLine::Kind::kSkip) {
    Check(Payload(line).has_value(), "meaning without data:", line);
  }
  CheckPiece(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Pieces pieces(static_cast<uint32_t>(data[0]) << 8 | data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  // Every line, fed whole.
  std::vector<std::string> lines;
  io::LineSplitter all([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  Check(all.Feed(body), "a splitter that takes every line stopped");
  std::string joined;
  for (const std::string& line : lines) {
    CheckLine(line);
    joined += line;
  }
  Check(joined + all.Remainder() == body, "lines and remainder are not the body");

  // The same lines in pieces, stopping at the end marker as a stream does.
  std::size_t seen = 0;
  bool done = false;
  io::LineSplitter stream([&](std::string_view line) {
    Check(seen < lines.size() && line == lines[seen], "pieces split into other lines", line);
    ++seen;
    done = ParseStreamLine(line).kind == StreamLine::Kind::kDone;
    return !done;
  });
  std::string_view rest = body;
  bool going = true;
  while (!rest.empty() && going) {
    const std::string_view piece = rest.substr(0, pieces.Next());
    rest.remove_prefix(piece.size());
    going = stream.Feed(piece);
  }
  Check(going == !done, "Feed does not report the stop");
  if (done) {
    Check(!stream.Feed("data: x\n"), "a stopped splitter takes more");
    Check(stream.Remainder().empty(), "a stopped splitter keeps bytes");
  } else {
    Check(seen == lines.size(), "pieces lost lines");
    Check(stream.Remainder() == all.Remainder(), "pieces leave another remainder");
  }

  // The pull reader over short reads yields the same lines and the same tail.
  io::StringSource source{std::string(body), pieces.Next()};
  io::LineReader reader(&source, pieces.Next());
  std::size_t index = 0;
  for (;;) {
    io::Line line = reader.ReadLine();
    if (line.status != io::Line::Status::kLine) {
      Check(line.status == io::Line::Status::kEnd, "a string source fails");
      Check(line.text == all.Remainder(), "the reader ends with another tail", line.text);
      break;
    }
    Check(index < lines.size() && line.text == lines[index], "the reader splits differently",
          line.text);
    ++index;
  }
  Check(index == lines.size(), "the reader lost lines");
  return 0;
}
