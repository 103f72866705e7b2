#include "client/client.h"

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/answer_error.h"
#include "client/body_channel.h"
#include "client/stream_line.h"
#include "platform/http/client.h"
#include "platform/io/line_reader.h"
#include "platform/json/first_value.h"
#include "platform/json/pull_reader.h"

namespace tolvex::client {
namespace {

constexpr int64_t kDefaultTimeoutSeconds = 60;

http::Request NewRequest(const Config& cfg, std::string method, std::string_view path) {
  http::Request req;
  req.method = std::move(method);
  req.url = cfg.BaseURL + std::string(path);
  req.headers.push_back({"Authorization", "Bearer " + cfg.APIKey});
  return req;
}

// The first JSON value of body as it came, leading white space included: what
// the gateway sent when that value is an error answer. Whatever followed it
// in the same piece of the transfer is left out, so the text does not depend
// on how the body was cut into pieces.
std::string_view FirstValue(std::string_view body) {
  json::FirstValueScanner scanner;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (scanner.Feed(body.substr(i, 1))) return body.substr(0, i + 1);
  }
  return body;
}

// A cap's size as people read it: "16 MiB", "64 KiB", "1 GiB".
std::string Size(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Error TooLarge(std::string_view what, std::size_t cap) {
  return Error::TooLarge(std::string(what) + " exceeds the limit of " + Size(cap));
}

// Appends what fits of piece to an error body; false once the cap is reached,
// which ends the transfer: the message is kept as far as it goes.
bool KeepErrorBody(std::string* body, std::string_view piece) {
  body->append(piece.substr(0, kErrorBodyMaxBytes - body->size()));
  return body->size() < kErrorBodyMaxBytes;
}

}  // namespace

std::shared_ptr<http::Transport> NetworkTransport(Config& cfg) {
  if (cfg.Timeout == 0) cfg.Timeout = kDefaultTimeoutSeconds;
  const auto limit = cfg.Timeout > 0 ? std::chrono::nanoseconds(std::chrono::seconds(cfg.Timeout))
                                     : std::chrono::nanoseconds(0);
  return std::make_shared<http::Client>(limit);
}

Client NewClient(Config& cfg) { return Client(cfg, NetworkTransport(cfg)); }

Result<ModelListResponse> Client::ListModels() const {
  std::vector<ModelEntry> entries;
  const ModelListSink keep{[&] { entries.clear(); },
                           [&](ModelEntry&& e) {
                             entries.push_back(std::move(e));
                             return Error::Ok();
                           }};
  Result<ModelListResponse> head = ListModels(keep);
  if (head.ok() && head.value().Data) head.value().Data = std::move(entries);
  return head;
}

Result<ModelListResponse> Client::ListModels(const ModelListSink& sink) const {
  const http::Request req = NewRequest(*config_, "GET", "/v1/models");
  // The body is read on a thread of its own as it arrives; once the value is
  // complete that thread ends the transfer, through the channel or, for a
  // body the server keeps open, through the context. The exchange stays on
  // this thread, with the connection it reuses.
  const Context ctx = Context::WithCancel();
  BodyChannel channel;
  std::size_t received = 0;
  std::size_t count = 0;
  Error cap = Error::Ok();
  const json::Refill refill = [&](std::string* buf) {
    const std::size_t before = buf->size();
    if (!cap.ok() || !channel.Next(buf)) return false;
    received += buf->size() - before;
    if (received > kModelListMaxBytes) {
      cap = TooLarge("model list", kModelListMaxBytes);
      return false;
    }
    return true;
  };
  const ModelListSink counted{[&] {
                                count = 0;
                                sink.restart();
                              },
                              [&](ModelEntry&& e) {
                                if (++count > kModelListMaxEntries) {
                                  return Error::TooLarge("model list exceeds the limit of " +
                                                         std::to_string(kModelListMaxEntries) +
                                                         " entries");
                                }
                                return sink.add(std::move(e));
                              },
                              sink.keep_permission};
  ModelListResponse head;
  bool ran_out = false;
  Error read = Error::Ok();
  std::thread reader;
  const auto read_list = [&] {
    try {
      read = ReadModelList(refill, counted, &head, &ran_out);
    } catch (const std::bad_alloc&) {
      read = Error::OutOfMemory();
    }
    channel.Close();
    ctx.Cancel();
  };

  int status = 0;
  std::string error_body;
  http::Response resp;
  try {
    resp = httpClient_->Do(
        req, ctx,
        [&](int s) {
          status = s;
          if (status == 200) reader = std::thread(read_list);
          return true;
        },
        [&](std::string_view piece) {
          if (status != 200) return KeepErrorBody(&error_body, piece);
          return channel.OnBody(piece);
        });
  } catch (...) {
    channel.Finish();
    if (reader.joinable()) reader.join();
    throw;
  }
  channel.Finish();
  if (reader.joinable()) reader.join();
  if (status == 0) return resp.error;
  if (status != 200) return GatewayError(status, error_body);
  if (read.ok()) return head;
  if (ran_out && !cap.ok()) return cap;
  // The body ended early: what cut it short is the failure.
  if (ran_out && !resp.error.ok()) return resp.error;
  return read;
}

Result<ChatResponse> Client::Chat(const ChatRequest& req) const {
  return ChatWithContext(Context::Background(), req);
}

bool ChatReply::OnHeaders(int status) {
  status_ = status;
  return true;
}

bool ChatReply::OnBody(std::string_view piece) {
  if (status_ != 200) return KeepErrorBody(&body_, piece);
  if (piece.size() > kChatAnswerMaxBytes - body_.size()) {
    over_ = true;
    return false;
  }
  if (complete_) return false;  // what follows the value is not examined
  body_.append(piece);
  if (first_.Feed(piece)) {
    complete_ = true;
    exchange_.Cancel();
  }
  return true;
}

Result<ChatResponse> ChatReply::Finish(const http::Response& r) {
  if (status_ == 0) return r.error;  // nothing arrived: send error or a limit before the headers
  // For an error status, a failure while reading is ignored: what arrived is the message.
  if (status_ != 200) return GatewayError(status_, body_);
  if (over_) return TooLarge("chat answer", kChatAnswerMaxBytes);
  json::PullReader reader(body_);
  ChatResponse resp;
  const Error err = reader.Read(kChatResponseTable, &resp, json::ParseMode::kFirstValue);
  // Only an answer without a choice, or one the record does not take, can be
  // an error answer: answers with choices are never read twice.
  if ((!err.ok() || !resp.Choices || resp.Choices->empty()) &&
      IsErrorAnswer(body_, json::ParseMode::kFirstValue)) {
    return GatewayError(200, FirstValue(body_));
  }
  if (err.ok()) {
    // Reasoning is read only for an answer without content: a second pass over a rare body.
    if (resp.Choices && !resp.Choices->empty() && resp.Choices->front().Message.Content.empty()) {
      resp.Reasoned = AnswerHasReasoning(body_);
    }
    return resp;
  }
  // When the reading was cut short and the value ran past what arrived, the
  // cut is the failure.
  if (!complete_ && reader.ran_out() && !r.error.ok()) return r.error;
  return err;
}

Result<http::Request> Client::ChatHttpRequest(const ChatRequest& req) const {
  Result<std::string> payload = EncodeChatRequest(req);
  if (!payload.ok()) return payload.error();
  http::Request hreq = NewRequest(*config_, "POST", "/v1/chat/completions");
  hreq.headers.push_back({"Content-Type", "application/json"});
  hreq.body = std::move(payload).value();
  return hreq;
}

void Client::DoMany(std::size_t slots, http::ExchangeFeed& feed) const {
  httpClient_->DoMany(slots, feed);
}

Result<ChatResponse> Client::ChatWithContext(const Context& ctx, const ChatRequest& req) const {
  Result<http::Request> hreq = ChatHttpRequest(req);
  if (!hreq.ok()) return hreq.error();
  ChatReply reply(ctx);
  const http::Response resp = httpClient_->Do(
      hreq.value(), reply.context(), [&](int s) { return reply.OnHeaders(s); },
      [&](std::string_view chunk) { return reply.OnBody(chunk); });
  return reply.Finish(resp);
}

Context Client::WithTimeout(int64_t seconds, const Context& parent) const {
  // Clamp so that a huge count of seconds cannot overflow the clock.
  constexpr int64_t kMaxSeconds = int64_t{1} << 32;
  const int64_t s = seconds > kMaxSeconds ? kMaxSeconds : seconds;
  return parent.ChildWithTimeout(std::chrono::seconds(s));
}

Client::StreamResult Client::ChatStream(
    ChatRequest& req, const std::function<void(std::string_view)>& on_chunk) const {
  req.Stream = true;
  Result<std::string> payload = EncodeChatRequest(req);
  if (!payload.ok()) return {"", payload.error()};
  http::Request hreq = NewRequest(*config_, "POST", "/v1/chat/completions");
  hreq.headers.push_back({"Content-Type", "application/json"});
  hreq.headers.push_back({"Accept", "text/event-stream"});
  hreq.body = std::move(payload).value();

  std::string text;
  std::string error_body;
  Error over = Error::Ok();
  Error reported = Error::Ok();  // an error event: the gateway's failure inside the stream
  bool done = false;
  int status = 0;
  // The body as it came, while no piece has arrived and up to the error body
  // cap: a gateway may answer with one whole error answer instead of events.
  std::string whole;
  bool keep_whole = true;
  io::LineSplitter lines([&](std::string_view line) {
    if (line.size() > kEventLineMaxBytes) {
      over = TooLarge("event line", kEventLineMaxBytes);
      return false;
    }
    StreamLine parsed = ParseStreamLine(line);
    if (parsed.kind == StreamLine::Kind::kDone) {
      done = true;
      return false;
    }
    if (parsed.kind == StreamLine::Kind::kError) {
      reported = GatewayError(200, parsed.piece);
      return false;
    }
    if (parsed.kind == StreamLine::Kind::kPiece) {
      if (parsed.piece.size() > kChatAnswerMaxBytes - text.size()) {
        over = TooLarge("chat answer", kChatAnswerMaxBytes);
        return false;
      }
      text += parsed.piece;
      if (on_chunk) on_chunk(parsed.piece);
    }
    return true;
  });
  const http::Response resp = httpClient_->Do(
      hreq, Context::Background(),
      [&](int s) {
        status = s;
        return true;
      },
      [&](std::string_view chunk) {
        if (status != 200) return KeepErrorBody(&error_body, chunk);
        if (keep_whole) {
          if (!text.empty() || chunk.size() > kErrorBodyMaxBytes - whole.size()) {
            keep_whole = false;
            std::string().swap(whole);
          } else {
            whole.append(chunk);
          }
        }
        if (!lines.Feed(chunk)) return false;
        if (lines.Remainder().size() > kEventLineMaxBytes) {
          over = TooLarge("event line", kEventLineMaxBytes);
          return false;
        }
        return true;
      });
  if (status == 0) return {"", resp.error};
  if (status != 200) return {"", GatewayError(status, error_body)};
  if (!over.ok()) return {std::move(text), over};
  if (!reported.ok()) return {std::move(text), reported};
  if (!done && resp.error.ok() && text.empty() && keep_whole &&
      IsErrorAnswer(whole, json::ParseMode::kFirstValue)) {
    return {"", GatewayError(200, FirstValue(whole))};
  }
  // Bytes after the last line feed are dropped, even a complete data line.
  if (done || resp.error.ok()) return {std::move(text), Error::Ok()};
  return {std::move(text), resp.error};
}

}  // namespace tolvex::client
