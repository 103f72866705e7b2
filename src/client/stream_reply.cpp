/*
 * Turns the bytes of a streamed chat answer into text, callbacks and timing figures. OnHeaders
 * sets the status, OnBody feeds bytes to the line splitter, which calls OnLine for the lines, and
 * Finish turns the collected state into one result. A false from OnLine or OnBody ends the
 * reading, with the cause left in done_, over_ or reported_ for Outcome to sort out.
 */
#include "client/stream_reply.h"

#include <utility>

#include "client/answer_error.h"
#include "client/chat_reply.h"
#include "client/stream_line.h"

namespace tolvex::client {

// The line callback captures this, so the object must stay at one address while lines are fed.
StreamReply::StreamReply(const StreamHandler& handler, const ClockFunc& now)
    : handler_(handler),
      now_(now),
      lines_([this](std::string_view line) { return OnLine(line); }) {}

bool StreamReply::OnHeaders(int status) {
  status_ = status;
  return true;
}

bool StreamReply::OnLine(std::string_view line) {
  if (line.size() > kEventLineMaxBytes) {
    over_ = TooLarge("event line", kEventLineMaxBytes);
    return false;
  }
  const bool measured = handler_.measure || handler_.reasoning;
  StreamLine parsed = ParseStreamLine(line, measured);
  if (parsed.kind == StreamLine::Kind::kDone) {
    done_ = true;
    // The time of the read that brought the line, not of its parsing, so slow handlers earlier in
    // the same chunk do not shift it.
    ended_at_ = read_at_;
    return false;
  }
  if (parsed.kind == StreamLine::Kind::kError) {
    reported_ = GatewayError(200, parsed.piece);
    ended_at_ = read_at_;
    return false;
  }
  if (parsed.kind == StreamLine::Kind::kPiece) {
    if (measured && !Measure(parsed)) return false;
    if (parsed.piece.empty()) return true;
    // Subtracting keeps the check free of overflow, as text_ never exceeds the limit. With a limit
    // of 100 and 90 held, a piece of 10 fits and one of 11 fails.
    if (parsed.piece.size() > kChatAnswerMaxBytes - text_.size()) {
      over_ = TooLarge("chat answer", kChatAnswerMaxBytes);
      return false;
    }
    text_ += parsed.piece;
    if (handler_.piece) handler_.piece(StreamPiece{parsed.piece, read_at_});
  }
  return true;
}

bool StreamReply::Measure(const StreamLine& parsed) {
  StreamFigures& f = figures_;
  if (!parsed.reasoning.empty()) {
    if (parsed.reasoning.size() > kChatAnswerMaxBytes - f.reasoning.size()) {
      over_ = TooLarge("reasoning", kChatAnswerMaxBytes);
      return false;
    }
    f.reasoning += parsed.reasoning;
    if (handler_.reasoning) handler_.reasoning(StreamPiece{parsed.reasoning, read_at_});
  }
  if (!parsed.piece.empty() || !parsed.reasoning.empty()) {
    // Counts events, not texts: one with both reasoning and content adds 1.
    ++f.pieces;
    if (!f.first_piece) f.first_piece = read_at_;
  }
  if (!parsed.piece.empty() && !f.first_content) f.first_content = read_at_;
  if (!parsed.finish_reason.empty()) f.finish_reason = parsed.finish_reason;
  if (parsed.prompt_tokens) f.prompt_tokens = parsed.prompt_tokens;
  if (parsed.completion_tokens) f.completion_tokens = parsed.completion_tokens;
  if (parsed.reasoning_tokens) f.reasoning_tokens = parsed.reasoning_tokens;
  return true;
}

bool StreamReply::OnBody(std::string_view chunk) {
  if (status_ != 200) return KeepErrorBody(&error_body_, chunk);
  // Set before Feed, because OnLine stamps pieces with it.
  read_at_ = now_();  // the moment these bytes came off the connection
  if (keep_whole_) {
    // The raw body is kept only while no piece has come, for an error sent with status 200 but not
    // as an event.
    if (!text_.empty() || figures_.pieces > 0 ||
        chunk.size() > kErrorBodyMaxBytes - whole_.size()) {
      keep_whole_ = false;
      std::string().swap(whole_);
    } else {
      whole_.append(chunk);
    }
  }
  const bool more = lines_.Feed(chunk);
  if (handler_.read_done) handler_.read_done();
  if (!more) return false;
  // Bounds a line whose line feed has not come yet, which OnLine cannot see.
  if (lines_.Remainder().size() > kEventLineMaxBytes) {
    over_ = TooLarge("event line", kEventLineMaxBytes);
    return false;
  }
  return true;
}

StreamResult StreamReply::Finish(const http::Response& r) {
  // Moves the text and figures out, so call it once.
  StreamResult out = Outcome(r);
  out.figures = std::move(figures_);
  return out;
}

StreamResult StreamReply::Outcome(const http::Response& r) {
  // No headers ever came, so only the transport error can explain the failure.
  if (status_ == 0) return {"", r.error, {}};
  if (status_ != 200) return {"", GatewayError(status_, error_body_), {}};
  if (!over_.ok()) return {std::move(text_), over_, {}};
  if (!reported_.ok()) return {std::move(text_), reported_, {}};
  if (!done_ && r.error.ok() && text_.empty() && keep_whole_ &&
      IsErrorAnswer(whole_, json::ParseMode::kFirstValue)) {
    return {"", GatewayError(200, FirstValue(whole_)), {}};
  }
  // Bytes after the last line feed are dropped, even a complete data line.
  if (done_ || r.error.ok()) return {std::move(text_), Error::Ok(), {}};
  // The connection broke before the end mark; the text so far goes back with the error.
  return {std::move(text_), r.error, {}};
}

}  // namespace tolvex::client
