#pragma once
// Running one configured transfer to its end on the calling thread, under the two time limits
// and the context's cancellation.

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "platform/http/context.h"
#include "platform/http/handle_pool.h"
#include "platform/http/transport.h"

namespace tolvex::http {

// The two limits of an exchange; the earlier one governs, the context's on a tie.
struct Limits {
  std::optional<Context::Clock::time_point> context_deadline;
  std::optional<Context::Clock::time_point> client_deadline;
};

// Why the transfer stopped.
enum class Ending {
  kFinished,         // libcurl ended it; see code
  kCanceled,         // the context was canceled
  kContextDeadline,  // the context's deadline passed first
  kClientLimit,      // the client's limit passed first
  kStoppedByCaller,  // a callback returned false
  kCallbackThrew,    // a callback threw; see thrown
};

struct ExchangeResult {
  Ending ending = Ending::kFinished;
  CURLcode code = CURLE_OK;   // for kFinished
  int status = 0;             // the final status, once headers_done
  bool headers_done = false;  // the final header block has arrived
  std::exception_ptr thrown;  // for kCallbackThrew
  int socket_errno = 0;       // why the last socket libcurl asked for could not be made
};

// The earlier of the two limits, and whether it is the context's.
struct Governing {
  std::optional<Context::Clock::time_point> at;
  bool is_context = false;
};
Governing Earlier(const Limits& l);

// What libcurl's header and body callbacks share with the loop that drives one transfer.
struct TransferProgress {
  CURL* easy = nullptr;
  const HeadersCallback* on_headers = nullptr;  // may point to an empty function
  const BodyCallback* on_body = nullptr;
  ExchangeResult result;
  bool stopped = false;  // a callback asked to stop, or threw
  // Set by a driver that reads the tail of a body the caller stopped (Exchange::read_tail). The
  // tail is then read and dropped until tail_due or until it grows past a few KiB, whichever
  // comes first; *wake, the driver's next look at its transfers, is moved up to tail_due.
  bool read_tail = false;
  Context::Clock::time_point* wake = nullptr;
  bool tailing = false;  // the caller stopped; the rest of the body is being read
  std::size_t tail_bytes = 0;
  Context::Clock::time_point tail_due{};
};

// Points easy's header and body callbacks at p, which must stay in place until the transfer
// ends: the final status goes to *p->on_headers, each piece of the body to *p->on_body.
void WatchTransfer(TransferProgress* p);

// Performs the transfer configured on h (URL, method, headers, body) and feeds the final status
// and the body to the callbacks. Cancellation is noticed within about 50 ms. Leaves h's easy
// handle out of its multi handle, ready for the next transfer; a connection that was not read to
// its end is closed.
ExchangeResult RunExchange(CurlHandle& h, const Context& ctx, const Limits& limits,
                           const HeadersCallback& on_headers, const BodyCallback& on_body);

}  // namespace tolvex::http
