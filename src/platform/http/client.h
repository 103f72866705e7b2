#pragma once
// The HTTP client over libcurl: one overall time limit, deadline contexts, connections reused
// across calls and threads.

#include <chrono>
#include <memory>

#include "platform/http/transport.h"

namespace tolvex::http {

class HandlePool;

// Initialises libcurl for the process. Call once from main before any thread starts; later
// calls do nothing. Client calls it too, for programs (and tests) that do not.
void GlobalInit();

// Thread-safe: many threads may call Do at once on one Client. Each call borrows a libcurl
// handle with its open connection from a pool and returns it afterwards, so W threads calling
// at once keep about W connections. Redirects are not followed; compressed bodies are not
// asked for. The User-Agent is "tolvex-cli" unless the request sets one. A request of which a
// byte went out is never sent again; only a GET may go out once more when a reused connection
// died without answering (see ResendGuard).
class Client final : public Transport {
 public:
  // overall_limit runs from sending until the body has been read to its end or closed; zero or
  // negative means no limit.
  explicit Client(std::chrono::nanoseconds overall_limit);
  ~Client() override;  // no call may be running
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // See Transport::Do. Error texts (URL with its password shown as "***", quoted):
  //   parse "URL": <reason>                      the URL cannot be parsed; nothing sent
  //   Get "URL": unsupported protocol scheme "x"  likewise for a scheme other than http(s)
  //   Get "URL": <cause>                          no response (see TransportCause)
  //   Get "URL": context deadline exceeded (client time limit exceeded while awaiting headers)
  //   Get "URL": context deadline exceeded        the context's deadline; at once when passed
  //   Get "URL": context canceled
  // and, once the headers have arrived, without method and URL:
  //   context deadline exceeded (client time limit or cancellation while reading body)
  //   context deadline exceeded | context canceled | unexpected EOF | read: <cause>
  // where "Get" stands for the method word ("Post" for POST).
  Response Do(const Request& req, const Context& ctx, const HeadersCallback& on_headers,
              const BodyCallback& on_body) override;
  // Drives the batch from a few threads of its own, each with its own transfers and
  // connections (see RunExchanges); each exchange ends as Do would have ended it.
  void DoMany(std::size_t slots, ExchangeFeed& feed) override;

 private:
  std::chrono::nanoseconds overall_limit_;
  std::unique_ptr<HandlePool> pool_;
};

}  // namespace tolvex::http
