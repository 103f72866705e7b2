#pragma once
// Many exchanges at once from a few threads. Each thread drives its share of the slots through a
// libcurl multi handle of its own, with its own transfer handles and so its own connections:
// nothing of libcurl is shared between threads. A slot whose exchange has ended takes the feed's
// next exchange at once, on the connection just freed when it is still open. Deadlines, the
// client's limit and cancellation are watched by the threads' own loops, and every exchange ends
// with the response Client::Do would have given it.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/http/handle_pool.h"
#include "platform/http/transport.h"

namespace tolvex::http {

// The threads RunExchanges uses for `slots` slots: one per core at most, fewer with fewer slots.
std::size_t EngineThreads(std::size_t slots);

// The most slots, up to `wanted` (at least 1), whose descriptors fit in `free` (as
// io::FreeDescriptors gives it) with some to spare for the rest of the process; never fewer than
// 1, so that a batch with no descriptor left still runs and its exchanges say why they fail.
std::size_t SlotsThatFit(std::size_t wanted, std::uint64_t free);

// Runs feed's exchanges, at most `slots` (at least 1) at once, under overall_limit per exchange
// (zero or negative: none), counted from the moment the feed hands the exchange out; returns when
// every exchange has finished. Over https, HTTP/2 is offered by ALPN and a thread's exchanges
// share its connections where the server takes it; over http, each exchange has an HTTP/1.1
// connection to itself. An exception from a callback or the feed stops the handing out; it is
// rethrown once every running exchange has ended.
// With `pool`, the calling thread's share runs on the handle that pool keeps for this thread and
// gives it back afterwards, so the connection of the thread's last single exchange (a model list
// fetched just before) serves the batch as well. The other threads take the handles on pool's
// free list, if any, with the connections a batch before left there. With `keep`, every thread
// puts its handle, connections and all, on that list at the end for the next batch; without it,
// each closes its own connections as it ends.
void RunExchanges(std::chrono::nanoseconds overall_limit, std::size_t slots, ExchangeFeed& feed,
                  HandlePool* pool = nullptr, bool keep = false);

}  // namespace tolvex::http
