#pragma once
// One streamed chat answer as the transport's callbacks deliver it: the
// server-sent events are split into lines, each content piece is handed on as
// soon as its line is complete, stamped with the time its bytes were read.
// Client::ChatStream runs one exchange through it, ChatStreamMany many at
// once. One exchange per StreamReply; not thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "client/client.h"
#include "client/stream_line.h"
#include "platform/io/line_reader.h"

namespace tolvex::client {

class StreamReply {
 public:
  // handler and now must outlive the reply.
  StreamReply(const StreamHandler& handler, const ClockFunc& now);
  StreamReply(const StreamReply&) = delete;
  StreamReply& operator=(const StreamReply&) = delete;
  bool OnHeaders(int status);
  bool OnBody(std::string_view chunk);
  // What ChatStream returns once its exchange has ended with r.
  StreamResult Finish(const http::Response& r);
  // When the bytes that ended the stream (its end marker or an error event) were read; empty
  // while it runs or when it ended otherwise.
  std::optional<TimePoint> ended_at() const { return ended_at_; }

 private:
  bool OnLine(std::string_view line);
  // Adds a measured event's figures; false once the reasoning is over its cap.
  bool Measure(const StreamLine& parsed);
  StreamResult Outcome(const http::Response& r);

  const StreamHandler& handler_;
  const ClockFunc& now_;
  int status_ = 0;
  bool done_ = false;  // "data: [DONE]" has arrived
  Error over_ = Error::Ok();
  Error reported_ = Error::Ok();  // an error event: the gateway's failure inside the stream
  TimePoint read_at_{};           // when the bytes being split were read
  std::optional<TimePoint> ended_at_;
  std::string text_;
  StreamFigures figures_;
  std::string error_body_;
  // The body as it came, while no piece has arrived and up to the error body
  // cap: a gateway may answer with one whole error answer instead of events.
  std::string whole_;
  bool keep_whole_ = true;
  io::LineSplitter lines_;
};

}  // namespace tolvex::client
