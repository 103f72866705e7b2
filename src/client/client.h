#pragma once
// The gateway client: the program's only road to the network. It holds the
// gateway settings and one HTTP client with an overall time limit, and makes
// the calls. Errors of the HTTP client and the JSON reader are returned as
// they come; nothing is added to them and nothing is retried.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/records.h"
#include "platform/error.h"
#include "platform/http/context.h"
#include "platform/http/transport.h"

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

// The clock a client stamps its figures with (when a call went out, when its
// bytes were read); steady_clock::now unless a test gives another.
using TimePoint = std::chrono::steady_clock::time_point;
using ClockFunc = std::function<TimePoint()>;

// One content piece of a streamed answer.
struct StreamPiece {
  std::string_view text;  // never empty; valid during the call only
  TimePoint read_at;      // when the read that completed its line returned
};

// Where a streamed answer goes as it arrives, on the thread that reads it.
// Any member may be empty.
struct StreamHandler {
  // Each non-empty content piece, as soon as its line has arrived.
  std::function<void(const StreamPiece&)> piece;

  // After the pieces of one read of the body: what arrived together may be
  // shown together, and nothing waits for bytes that have not arrived.
  std::function<void()> read_done;
  // Each non-empty reasoning piece likewise; setting it measures the stream.
  std::function<void(const StreamPiece&)> reasoning{};
  // Read the reasoning pieces, the finish reason and the usage of every
  // event, and fill StreamResult::figures. Off, a stream pays nothing for them.
  bool measure = false;
};

// What a measured stream tells beside its text, as far as it got (also on
// failure). Times are the read times of the bytes that completed the event.
struct StreamFigures {
  std::optional<TimePoint> first_piece{};    // first event with a content or reasoning piece
  std::optional<TimePoint> first_content{};  // first event with a content piece
  int64_t pieces = 0;                        // events with a content or reasoning piece
  std::string reasoning{};                   // the reasoning pieces joined, capped as the text
  std::string finish_reason{};               // the last one given
  std::optional<int64_t> prompt_tokens{};    // from the usage, when an event carried one
  std::optional<int64_t> completion_tokens{};
  std::optional<int64_t> reasoning_tokens{};
};

// A streamed answer: the pieces joined, and on failure, what was
// accumulated before it together with the error.
struct StreamResult {
  std::string text;
  Error error = Error::Ok();
  StreamFigures figures{};  // filled for a measured stream only
};

// A batch of chat calls for ChatMany and ChatStreamMany: calls 0 to count-1,
// at most in_flight at once, each under a deadline of timeout_seconds from
// the moment it goes out (WithTimeout), all of them children of `cancel`.
// Canceling it ends the calls in flight at once and starts no more.
// request and started run on the client's threads, several at once.
struct Batch {
  std::size_t count = 0;
  std::size_t in_flight = 1;  // taken as 1 when 0
  int64_t timeout_seconds = 0;
  Context cancel = Context::Background();
  // The request of call i, asked for as it goes out.
  std::function<ChatRequest(std::size_t i)> request;
  // Call i is about to go out (may be empty).
  std::function<void(std::size_t i)> started;
  // Streamed batches: measure every call (StreamHandler::measure).
  bool measure = false;
  // The batch's connections stay open for this client's next batch, which
  // then makes its calls on them instead of connecting again.
  bool keep_connections = false;
  // The process may not open descriptors for in_flight calls at once (its limit on open files
  // is `limit`), and at most `slots` go at a time instead; called once, before the first call
  // (may be empty).
  std::function<void(std::size_t slots, std::size_t wanted, std::uint64_t limit)> bounded;
};

// How one call of a batch ended.
struct ChatOutcome {
  std::size_t index = 0;
  ErrorOr<ChatResponse> answer;           // as ChatWithContext would have returned it
  TimePoint started, ended;               // by the client's clock
  bool canceled = false;                  // ended by the batch's cancel
};
struct StreamOutcome {
  std::size_t index = 0;
  StreamResult answer;  // as ChatStream would have returned it
  TimePoint started, ended;
  bool canceled = false;
};

// One connection point to the gateway. Copies share the HTTP client.
// ListModels, Chat and ChatWithContext may run on many threads at once; they
// only read the client and its Config.
class Client {
 public:
  // Status 200 is the only success; any other status gives "API错误 %d: %s".
  // The list is decoded as its bytes arrive, and the transfer ends as soon as
  // the first JSON value is complete.
  ErrorOr<ModelListResponse> ListModels() const;
  // The same call, handing each entry to sink as soon as it is read, so that
  // only what the sink keeps stays in memory; the returned record has the
  // other members, its Data present and empty when the list was.
  ErrorOr<ModelListResponse> ListModels(const ModelListSink& sink) const;
  // The URL that ListModels requests: the base URL followed by "/v1/models".
  std::string ModelsURL() const;
  // ChatWithContext with the background context.
  ErrorOr<ChatResponse> Chat(const ChatRequest& req) const;
  // The whole answer under ctx's deadline and the client's limit, the earlier governing.
  // An error answer with status 200 (answer_error.h) fails with "API错误 200: " and its value.
  ErrorOr<ChatResponse> ChatWithContext(const Context& ctx, const ChatRequest& req) const;
  // A context whose deadline lies `seconds` after now by the client's clock (0 or negative:
  // already passed), canceled with `parent` and ending at its deadline when that comes first.
  Context WithTimeout(int64_t seconds, const Context& parent = Context()) const;
  // Now by the client's clock, the one its figures and deadlines are reckoned by.
  TimePoint Now() const { return now_(); }
  // The answer as server-sent events, handed to `handler` on this thread as
  // it arrives (req.Stream is set). Returns the pieces joined; on failure,
  // what was accumulated before it, and the error. An error answer with
  // status 200 (answer_error.h), as an event or as the whole body, fails the
  // call with "API错误 200: " and that answer.
  StreamResult ChatStream(ChatRequest& req, const StreamHandler& handler) const;
  // The same with only the pieces' texts handed on (on_chunk may be empty).
  StreamResult ChatStream(ChatRequest& req,
                          const std::function<void(std::string_view)>& on_chunk) const;

  // The batch's calls, whole answers, each outcome handed to `finished` as
  // its call ends, in completion order, on the thread that ran it (several at
  // once). Returns once every call has ended, with the calls never started
  // (after a cancel) in ascending order.
  std::vector<std::size_t> ChatMany(const Batch& batch,
                                    const std::function<void(ChatOutcome&&)>& finished) const;
  // The batch's calls streamed: the pieces of call i go to piece(i, ...) as
  // they arrive, on the thread that runs it; otherwise as ChatMany.
  using BatchPiece = std::function<void(std::size_t i, const StreamPiece&)>;
  std::vector<std::size_t> ChatStreamMany(
      const Batch& batch, const BatchPiece& piece,
      const std::function<void(StreamOutcome&&)>& finished) const;

  // A client over another transport (tests, or NetworkTransport wrapped);
  // NewClient is the usual way. `now` replaces the clock.
  Client(Config& cfg, std::shared_ptr<http::Transport> transport, ClockFunc now = {});

 private:
  // The HTTP request that ChatWithContext sends for req, or the error it
  // returns before sending; a streamed one also asks for an event stream.
  ErrorOr<http::Request> ChatHttpRequest(const ChatRequest& req, bool streamed = false) const;

  Config* config_;
  std::shared_ptr<http::Transport> httpClient_;
  ClockFunc now_;
};

// Writes 60 into cfg.Timeout when it is 0, and returns a client that refers to
// cfg (the caller keeps cfg alive as long as the client), over the network or
// over the transport a ScopedTransportFactory gives. Cannot fail.
Client NewClient(Config& cfg);

// Gives the transport under a client from its settings (which it may
// complete, as NetworkTransport raises a zero Timeout to 60 seconds).
using TransportFactory = std::function<std::shared_ptr<http::Transport>(Config& cfg)>;

// The one seam through which the commands' tests put a fake gateway under
// every client NewClient makes: while an instance lives, NewClient asks its
// factory instead of the network. Set up and torn down on one thread while no
// client is being made; instances do not nest.
class ScopedTransportFactory {
 public:
  explicit ScopedTransportFactory(TransportFactory factory);
  ~ScopedTransportFactory();
  ScopedTransportFactory(const ScopedTransportFactory&) = delete;
  ScopedTransportFactory& operator=(const ScopedTransportFactory&) = delete;
};

// The transport NewClient gives its client: the network, under cfg.Timeout
// as the limit of each exchange (none when negative), after writing 60 into
// cfg.Timeout when it is 0. For a client whose transport wraps it.
std::shared_ptr<http::Transport> NetworkTransport(Config& cfg);

}  // namespace tolvex::client
