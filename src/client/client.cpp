/*
 * Builds the gateway's HTTP requests, runs them over the client's transport and turns what the
 * callbacks gathered into one result. A chat call encodes its request first, then feeds status and
 * body pieces to a ChatReply or StreamReply, whose Finish settles the outcome after Do returns.
 * The model list is decoded on a second thread instead, fed through a BodyChannel while the
 * calling thread runs the exchange. Requests read the base URL and key from the caller's Config as
 * they are built, whereas the time limit is fixed when the network transport is made.
 */
#include "client/client.h"

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/answer_error.h"
#include "client/body_channel.h"
#include "client/chat_reply.h"
#include "client/stream_reply.h"
#include "platform/http/client.h"

namespace tolvex::client {
namespace {

constexpr int64_t kDefaultTimeoutSeconds = 60;
constexpr std::string_view kModelsPath = "/v1/models";

// The two parts are joined as they stand: a base URL ending in "/gw" gives "/gw/v1/models".
http::Request NewRequest(const Config& cfg, std::string method, std::string_view path) {
  http::Request req;
  req.method = std::move(method);
  req.url = cfg.BaseURL + std::string(path);
  req.headers.push_back({"Authorization", "Bearer " + cfg.APIKey});
  return req;
}

}  // namespace

std::shared_ptr<http::Transport> NetworkTransport(Config& cfg) {
  if (cfg.Timeout == 0) cfg.Timeout = kDefaultTimeoutSeconds;
  // Clamped, as WithTimeout clamps, so that a huge count of seconds cannot
  // overflow the count of nanoseconds.
  constexpr int64_t kMaxSeconds = int64_t{1} << 32;
  // The largest count, 4294967296 seconds, is about 4.29e18 nanoseconds, below the 9.22e18 that 64
  // signed bits hold.
  const int64_t seconds = cfg.Timeout > kMaxSeconds ? kMaxSeconds : cfg.Timeout;
  const auto limit = seconds > 0 ? std::chrono::nanoseconds(std::chrono::seconds(seconds))
                                 : std::chrono::nanoseconds(0);
  return std::make_shared<http::Client>(limit);
}

namespace {
TransportFactory* installed_factory = nullptr;  // set while a ScopedTransportFactory lives
}  // namespace

ScopedTransportFactory::ScopedTransportFactory(TransportFactory factory) {
  installed_factory = new TransportFactory(std::move(factory));
}

ScopedTransportFactory::~ScopedTransportFactory() {
  delete installed_factory;
  // NewClient chooses by this pointer, so null sends later clients back to the network.
  installed_factory = nullptr;
}

Client::Client(Config& cfg, std::shared_ptr<http::Transport> transport, ClockFunc now)
    : config_(&cfg), httpClient_(std::move(transport)), now_(std::move(now)) {
  // Calling an empty std::function throws, so a default goes in here and now_() needs no check
  // elsewhere.
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

Client NewClient(Config& cfg) {
  if (installed_factory != nullptr) {
    // Filled in before the factory runs, so that it sees the same 60 the network path would write.
    if (cfg.Timeout == 0) cfg.Timeout = kDefaultTimeoutSeconds;
    return Client(cfg, (*installed_factory)(cfg));
  }
  return Client(cfg, NetworkTransport(cfg));
}

ErrorOr<ModelListResponse> Client::ListModels() const {
  std::vector<ModelEntry> entries;
  const ModelListSink keep{[&] { entries.clear(); },
                           [&](ModelEntry&& e) {
                             entries.push_back(std::move(e));
                             return Error::Ok();
                           }};
  ErrorOr<ModelListResponse> head = ListModels(keep);
  // An absent list stays absent; entries move in only where the head says there was a list, even
  // an empty one.
  if (head.ok() && head.value().Data) head.value().Data = std::move(entries);
  return head;
}

std::string Client::ModelsURL() const { return config_->BaseURL + std::string(kModelsPath); }

ErrorOr<ModelListResponse> Client::ListModels(const ModelListSink& sink) const {
  const http::Request req = NewRequest(*config_, "GET", kModelsPath);
  // The body is read on a thread of its own as it arrives; once the value is
  // complete that thread ends the transfer, through the channel or, for a
  // body the server keeps open, through the context. The exchange stays on
  // this thread, with the connection it reuses.
  const Context ctx = Context::WithCancel();
  BodyChannel channel;
  std::size_t received = 0;
  std::size_t count = 0;
  Error cap = Error::Ok();
  // Runs on the reader thread. Once the byte cap is crossed it keeps answering false, which looks
  // to the decoder like the end of the body; cap remembers the real reason for the checks at the
  // end.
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
  // The count starts again with the list, so the limit holds for one list and not for the sum of
  // restarts. Entry 2000001 is refused before the caller's sink sees it. The sink's functions run
  // on the reader thread, not on the caller's.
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
  // The reader thread writes read, head, ran_out and cap without a lock; this thread looks at them
  // only after the join.
  Error read = Error::Ok();
  std::thread reader;
  const auto read_list = [&] {
    try {
      read = ReadModelList(refill, counted, &head, &ran_out);
    } catch (const std::bad_alloc&) {
      read = Error::OutOfMemory();
    }
    // Reached after a failed read as well, so the exchange does not go on delivering a body that
    // nobody decodes.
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
          // Other statuses start no thread, which is why each join asks joinable() first.
          if (status == 200) reader = std::thread(read_list);
          return true;
        },
        [&](std::string_view piece) {
          if (status != 200) return KeepErrorBody(&error_body, piece);
          return channel.OnBody(piece);
        });
  } catch (...) {
    // The thread refers to locals of this call, and destroying a joinable std::thread terminates
    // the process, so it must be joined before the exception goes on. Finish comes first because
    // the reader may be waiting in Next for more bytes, and the join would then wait too.
    channel.Finish();
    if (reader.joinable()) reader.join();
    throw;
  }
  channel.Finish();
  if (reader.joinable()) reader.join();
  if (status == 0) return resp.error;
  if (status != 200) return GatewayError(status, error_body);
  // A complete list wins over resp.error: the reader cancels the exchange itself, so an error
  // there may be no more than that cancellation.
  if (read.ok()) return head;
  // Asked before resp.error for the same reason, since crossing the cap also ends in a cancel.
  if (ran_out && !cap.ok()) return cap;
  // The body ended early: what cut it short is the failure.
  if (ran_out && !resp.error.ok()) return resp.error;
  return read;
}

ErrorOr<ChatResponse> Client::Chat(const ChatRequest& req) const {
  return ChatWithContext(Context::Background(), req);
}

ErrorOr<http::Request> Client::ChatHttpRequest(const ChatRequest& req, bool streamed) const {
  ErrorOr<std::string> payload = EncodeChatRequest(req);
  // An encoding failure returns here, before anything is sent.
  if (!payload.ok()) return payload.error();
  http::Request hreq = NewRequest(*config_, "POST", "/v1/chat/completions");
  hreq.headers.push_back({"Content-Type", "application/json"});
  if (streamed) hreq.headers.push_back({"Accept", "text/event-stream"});
  hreq.body = std::move(payload).value();
  return hreq;
}

ErrorOr<ChatResponse> Client::ChatWithContext(const Context& ctx, const ChatRequest& req) const {
  ErrorOr<http::Request> hreq = ChatHttpRequest(req);
  if (!hreq.ok()) return hreq.error();
  ChatReply reply(ctx);
  // Bound to the reply's child context and not to ctx, because OnBody cancels that child once the
  // first value is whole; the caller's own context must stay usable.
  const http::Response resp = httpClient_->Do(
      hreq.value(), reply.context(), [&](int s) { return reply.OnHeaders(s); },
      [&](std::string_view chunk) { return reply.OnBody(chunk); });
  return reply.Finish(resp);
}

Context Client::WithTimeout(int64_t seconds, const Context& parent) const {
  // Clamp so that a huge count of seconds cannot overflow the clock.
  constexpr int64_t kMaxSeconds = int64_t{1} << 32;
  // For example, 5000000000 seconds becomes 4294967296, while 30 stays 30.
  const int64_t s = seconds > kMaxSeconds ? kMaxSeconds : seconds;
  const TimePoint now = now_();
  return parent.ChildWithDeadline(s > 0 ? now + std::chrono::seconds(s) : now);
}

StreamResult Client::ChatStream(ChatRequest& req, const StreamHandler& handler) const {
  // Set in the caller's own request before it is encoded, and left set afterwards.
  req.Stream = true;
  ErrorOr<http::Request> hreq = ChatHttpRequest(req, /*streamed=*/true);
  if (!hreq.ok()) return {"", hreq.error()};
  StreamReply reply(handler, now_);
  // With the background context, no deadline of the caller's applies here, only the limit the
  // transport has.
  const http::Response resp = httpClient_->Do(
      hreq.value(), Context::Background(), [&](int s) { return reply.OnHeaders(s); },
      [&](std::string_view chunk) { return reply.OnBody(chunk); });
  return reply.Finish(resp);
}

StreamResult Client::ChatStream(ChatRequest& req,
                                const std::function<void(std::string_view)>& on_chunk) const {
  StreamHandler handler;
  // Holding on_chunk by reference is enough, as the handler is used only until the ChatStream call
  // below returns. An empty on_chunk leaves piece empty instead of wrapping a function that would
  // throw.
  if (on_chunk) handler.piece = [&on_chunk](const StreamPiece& p) { on_chunk(p.text); };
  return ChatStream(req, handler);
}

}  // namespace tolvex::client
