#include "client/client.h"

#include <chrono>

#include "client/stream_line.h"
#include "platform/http/client.h"
#include "platform/io/line_reader.h"
#include "platform/term/format.h"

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

Error GatewayError(int status, std::string_view body) {
  return Error(term::Sprintf("API错误 %d: %s", status, body));
}

// The body of a status-200 answer, with the error that cut its reading short
// (if any); or, before that, the transport error or the gateway error.
struct Body {
  std::string text;
  Error read_error;
};

// The body, once the exchange that delivered it has ended with resp: for status 200 with the
// error that cut its reading short (if any); otherwise the transport error or the gateway error.
Result<Body> Collected(int status, std::string text, const http::Response& resp) {
  if (status == 0) return resp.error;  // nothing arrived: send error or a limit before the headers
  // For an error status, a failure while reading is ignored: what arrived is the message.
  if (status != 200) return GatewayError(status, text);
  return Body{std::move(text), resp.error};
}

Result<Body> Fetch(http::Transport& transport, const http::Request& req, const Context& ctx) {
  std::string text;
  int status = 0;
  const http::Response resp = transport.Do(
      req, ctx,
      [&](int s) {
        status = s;
        return true;
      },
      [&](std::string_view chunk) {
        text.append(chunk);
        return true;
      });
  return Collected(status, std::move(text), resp);
}

// Decodes an answer. When the reading was cut short, the value may still be
// complete in what arrived, or show a syntax error before the cut; otherwise
// the reading error is what failed the read.
template <typename T>
Result<T> DecodeBody(const Body& body, Result<T> (*decode)(std::string_view)) {
  Result<T> decoded = decode(body.text);
  if (body.read_error.ok() || decoded.ok()) return decoded;
  const std::string& why = decoded.error().message();
  if (why == "EOF" || why == "unexpected EOF") return body.read_error;
  return decoded;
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
  const http::Request req = NewRequest(*config_, "GET", "/v1/models");
  Result<Body> body = Fetch(*httpClient_, req, Context::Background());
  if (!body.ok()) return body.error();
  return DecodeBody(body.value(), &DecodeModelList);
}

Result<ChatResponse> Client::Chat(const ChatRequest& req) const {
  return ChatWithContext(Context::Background(), req);
}

bool ChatReply::OnHeaders(int status) {
  status_ = status;
  return true;
}

bool ChatReply::OnBody(std::string_view chunk) {
  body_.append(chunk);
  return true;
}

Result<ChatResponse> ChatReply::Finish(const http::Response& r) {
  Result<Body> body = Collected(status_, std::move(body_), r);
  if (!body.ok()) return body.error();
  return DecodeBody(body.value(), &DecodeChatResponse);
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
  ChatReply reply;
  const http::Response resp = httpClient_->Do(
      hreq.value(), ctx, [&](int s) { return reply.OnHeaders(s); },
      [&](std::string_view chunk) { return reply.OnBody(chunk); });
  return reply.Finish(resp);
}

Context Client::WithTimeout(int64_t seconds) const {
  // Clamp so that a huge count of seconds cannot overflow the clock.
  constexpr int64_t kMaxSeconds = int64_t{1} << 32;
  const int64_t s = seconds > kMaxSeconds ? kMaxSeconds : seconds;
  return Context::WithTimeout(std::chrono::seconds(s));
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
  bool done = false;
  int status = 0;
  io::LineSplitter lines([&](std::string_view line) {
    StreamLine parsed = ParseStreamLine(line);
    if (parsed.kind == StreamLine::Kind::kDone) {
      done = true;
      return false;
    }
    if (parsed.kind == StreamLine::Kind::kPiece) {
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
        if (status != 200) {
          error_body.append(chunk);
          return true;
        }
        return lines.Feed(chunk);
      });
  if (status == 0) return {"", resp.error};
  if (status != 200) return {"", GatewayError(status, error_body)};
  // Bytes after the last line feed are dropped, even a complete data line.
  if (done || resp.error.ok()) return {std::move(text), Error()};
  return {std::move(text), resp.error};
}

}  // namespace tolvex::client
