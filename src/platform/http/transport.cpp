/*
 * Runs a batch by letting several threads pull work from one feed, each looping through Next, Do
 * and Finished until Next returns false. The slots share only the feed and the first exception
 * caught.
 */
#include "platform/http/transport.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvex::http {

void Transport::DoMany(std::size_t slots, ExchangeFeed& feed) {
  std::mutex mu;
  std::exception_ptr first;  // guarded by mu
  auto run_slot = [&] {
    try {
      Exchange ex;
      while (feed.Next(&ex)) {
        Response r = Do(ex.request, ex.ctx, ex.on_headers, ex.on_body);
        feed.Finished(ex, std::move(r));
        // Blanks the exchange so that the next one inherits no callback, body or tag.
        ex = Exchange();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu);
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t n = std::max<std::size_t>(slots, 1);
  threads.reserve(n - 1);
  for (std::size_t s = 1; s < n; ++s) {
    try {
      threads.emplace_back(run_slot);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the slots started so far do all the work
    }
  }
  // run_slot catches everything it throws, so the joins below are reached before any rethrow.
  run_slot();
  for (std::thread& t : threads) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace tolvex::http
