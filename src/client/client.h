#pragma once
// The gateway client: the program's only road to the network. It holds the
// gateway settings and one HTTP client with an overall time limit, and makes
// the calls. Errors of the HTTP client and the JSON reader are returned as
// they come; nothing is added to them and nothing is retried.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/records.h"
#include "platform/error.h"
#include "platform/http/context.h"
#include "platform/http/transport.h"
#include "platform/json/first_value.h"

namespace tolvex::client {

// The client's settings. Never serialised.
struct Config {
  std::string BaseURL;  // scheme, host, port and optional path prefix; paths are appended to it
  std::string APIKey;   // sent as "Authorization: Bearer <key>"
  int64_t Timeout = 0;  // overall limit of every request in seconds; 0 means 60, negative none
};

// Caps on what is kept of a gateway's answers. Crossing one fails the call
// with a one-line error naming the cap, except for an error body, which is
// kept up to its cap and used as kept.
inline constexpr std::size_t kModelListMaxBytes = std::size_t{1} << 30;  // 1 GiB
inline constexpr std::size_t kModelListMaxEntries = 2'000'000;
inline constexpr std::size_t kChatAnswerMaxBytes = std::size_t{16} << 20;  // also a streamed text
inline constexpr std::size_t kErrorBodyMaxBytes = std::size_t{64} << 20;
inline constexpr std::size_t kEventLineMaxBytes = std::size_t{16} << 20;

// A deadline context (see platform/http/context.h).
using Context = http::Context;

// One chat answer as the transport's callbacks deliver it, for a caller that runs the exchange
// itself (the fan-out, many at once through Transport::DoMany); ChatWithContext goes the same
// way. The answer is kept up to kChatAnswerMaxBytes, and the reading ends once its first JSON
// value is complete: through context(), a child of the call's context that the exchange must be
// bound to, so that a body whose end has already arrived still finishes (and leaves its
// connection for the next call), while one the server keeps open ends there. One exchange per
// ChatReply; not thread-safe.
class ChatReply {
 public:
  explicit ChatReply(const Context& ctx) : exchange_(ctx.Child()) {}
  // The context to run the exchange under.
  const Context& context() const { return exchange_; }
  bool OnHeaders(int status);
  bool OnBody(std::string_view chunk);
  // What ChatWithContext returns once its exchange has ended with r.
  Result<ChatResponse> Finish(const http::Response& r);

 private:
  Context exchange_;
  int status_ = 0;
  bool over_ = false;      // the answer ran past its cap
  bool complete_ = false;  // the first value has arrived whole
  std::string body_;
  json::FirstValueScanner first_;
};

// One connection point to the gateway. Copies share the HTTP client.
// ListModels, Chat and ChatWithContext may run on many threads at once; they
// only read the client and its Config.
class Client {
 public:
  // Status 200 is the only success; any other status gives "API错误 %d: %s".
  // The list is decoded as its bytes arrive, and the transfer ends as soon as
  // the first JSON value is complete.
  Result<ModelListResponse> ListModels() const;
  // The same call, handing each entry to sink as soon as it is read, so that
  // only what the sink keeps stays in memory; the returned record has the
  // other members, its Data present and empty when the list was.
  Result<ModelListResponse> ListModels(const ModelListSink& sink) const;
  // ChatWithContext with the background context.
  Result<ChatResponse> Chat(const ChatRequest& req) const;
  // The whole answer under ctx's deadline and the client's limit, the earlier governing.
  // An error answer with status 200 (answer_error.h) fails with "API错误 200: " and its value.
  Result<ChatResponse> ChatWithContext(const Context& ctx, const ChatRequest& req) const;
  // A context whose deadline lies `seconds` after now (0 or negative: already passed), canceled
  // with `parent` and ending at its deadline when that comes first.
  Context WithTimeout(int64_t seconds, const Context& parent = Context()) const;
  // The answer as server-sent events: each non-empty content piece is handed to
  // on_chunk (when set) on this thread as soon as its line has arrived. Returns the
  // pieces joined; on failure, what was accumulated before it, and the error. An
  // error answer with status 200 (answer_error.h), as an event or as the whole
  // body, fails the call with "API错误 200: " and that answer.
  struct StreamResult {
    std::string text;
    Error error = Error::Ok();
  };
  StreamResult ChatStream(ChatRequest& req,
                          const std::function<void(std::string_view)>& on_chunk) const;

  // The HTTP request that ChatWithContext sends for req, or the error it returns before sending.
  Result<http::Request> ChatHttpRequest(const ChatRequest& req) const;
  // Runs the feed's exchanges on this client's transport, at most `slots` at once
  // (Transport::DoMany); with ChatHttpRequest and ChatReply, a batch of ChatWithContext calls.
  void DoMany(std::size_t slots, http::ExchangeFeed& feed) const;

  // A client over another transport (tests, or NetworkTransport wrapped);
  // NewClient is the usual way.
  Client(Config& cfg, std::shared_ptr<http::Transport> transport)
      : config_(&cfg), httpClient_(std::move(transport)) {}

 private:
  Config* config_;
  std::shared_ptr<http::Transport> httpClient_;
};

// Writes 60 into cfg.Timeout when it is 0, and returns a client that refers to
// cfg (the caller keeps cfg alive as long as the client). Cannot fail.
Client NewClient(Config& cfg);

// The transport NewClient gives its client: the network, under cfg.Timeout
// as the limit of each exchange (none when negative), after writing 60 into
// cfg.Timeout when it is 0. For a client whose transport wraps it.
std::shared_ptr<http::Transport> NetworkTransport(Config& cfg);

}  // namespace tolvex::client
