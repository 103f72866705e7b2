#pragma once
// One HTTP exchange as the layers above see it: a request goes out, the final status and the body
// come back through callbacks, and the way the exchange ended comes back as a value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http/context.h"

namespace tolvex::http {

struct Header {
  std::string name, value;
};

struct Request {
  std::string method;  // "GET", "POST", ...; empty means GET
  std::string url;
  std::vector<Header> headers;      // sent in this order, after the transport's own
  std::optional<std::string> body;  // sent with a declared Content-Length
};

// What ended an exchange, for callers that must tell the cases apart.
enum class Outcome {
  kOk,                     // the body was read to its end
  kParseError,             // the URL could not be parsed; nothing was sent
  kSendError,              // no response: refused, unknown host, reset, bad scheme, bad header...
  kLimitBeforeHeaders,     // the client's overall limit passed while awaiting the headers
  kDeadlineBeforeHeaders,  // the context's deadline passed (or had passed) before the headers
  kCanceledBeforeHeaders,  // the context was canceled before the headers
  kLimitInBody,            // the client's overall limit passed while reading the body
  kDeadlineInBody,         // the context's deadline passed while reading the body
  kCanceledInBody,         // the context was canceled while reading the body
  kBodyBroken,             // the connection failed while reading the body
  kStoppedByCaller,        // a callback returned false; the body was closed unread
};

struct Response {
  int status = 0;  // final status; 0 until the final header block has arrived
  Outcome outcome = Outcome::kOk;
  // The full text for the user, and its kind as the outcome names it (a canceled context gives
  // kCanceled, the client limit kClientLimit, ...); ok when outcome is kOk or kStoppedByCaller.
  Error error = Error::Ok();
};

// Runs once, when the final (non-1xx) header block is complete; false closes the body unread.
using HeadersCallback = std::function<bool(int status)>;
// Runs for each piece of the body as it arrives; false closes the body, ending with
// kStoppedByCaller.
using BodyCallback = std::function<bool(std::string_view chunk)>;

// One exchange of a batch (Transport::DoMany): what to send, under which context, and where its
// answer goes.
struct Exchange {
  Request request;
  Context ctx;
  HeadersCallback on_headers;
  BodyCallback on_body;
  std::size_t tag = 0;  // the feed's own name for the exchange, handed back in Finished
  // When on_body stops the exchange, the rest of the body is still read and dropped for a
  // moment, so that the connection can serve the next exchange instead of being closed: a
  // stream's end marker usually comes just before the end of its body. The exchange ends as
  // kStoppedByCaller all the same. A transport may ignore it.
  bool read_tail = false;
};

// The work of a batch, handed out one exchange at a time as slots come free. Next and Finished
// are called from the transport's threads, several at once; an exchange's callbacks and its
// Finished run on the thread that took it in Next.
class ExchangeFeed {
 public:
  virtual ~ExchangeFeed() = default;
  // Fills *next with the exchange a free slot starts at once; false when there is no more work
  // (the slot then stays idle and asks no more).
  virtual bool Next(Exchange* next) = 0;
  // ex has ended with r (as Transport::Do would have returned it); its slot asks Next afterwards.
  virtual void Finished(Exchange& ex, Response r) = 0;
  // Called once, before the first Next, when the process may not open enough descriptors for
  // `wanted` exchanges at once under its limit on open files (`limit`), and the batch runs at
  // most `slots` at a time instead so that none fails for want of one. Does nothing by default.
  virtual void Bounded(std::size_t /*slots*/, std::size_t /*wanted*/, std::uint64_t /*limit*/) {}
  // True when the batch's connections are to stay open for the transport's next batch (a
  // warm-up before the calls it warms up); by default they close as the batch ends. A transport
  // may ignore it.
  virtual bool KeepsConnections() const { return false; }
};

// The seam between the gateway client and the network, so that tests can put a fake in.
class Transport {
 public:
  virtual ~Transport() = default;
  // Performs req bound to ctx. Both callbacks run on the calling thread and may be empty (then the
  // headers are accepted and the body discarded). An exception thrown by a callback ends the
  // exchange and is rethrown to the caller once the exchange has been cleaned up.
  virtual Response Do(const Request& req, const Context& ctx, const HeadersCallback& on_headers,
                      const BodyCallback& on_body) = 0;
  // Runs the feed's exchanges, at most `slots` (at least 1) at once, until Next has said no for
  // every slot and every exchange has finished. This default gives each slot a thread of its own
  // (the calling thread works one) that calls Do for one exchange after another; a transport that
  // can drive many exchanges from a few threads overrides it. An exception from a callback or from
  // the feed ends the batch once the running exchanges have ended, and is rethrown here.
  virtual void DoMany(std::size_t slots, ExchangeFeed& feed);
};

}  // namespace tolvex::http
