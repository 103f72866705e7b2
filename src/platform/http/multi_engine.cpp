#include "platform/http/multi_engine.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/http/exchange.h"
#include "platform/http/failure_text.h"
#include "platform/http/outcome.h"
#include "platform/http/prepare.h"
#include "platform/http/request_setup.h"

namespace tolvex::http {
namespace {

using Clock = Context::Clock;

// How often a thread looks at the contexts of its cancelable exchanges while the network is
// quiet, and how long it waits at most when nothing can be canceled.
constexpr std::chrono::milliseconds kCancelPoll{50};
constexpr std::chrono::milliseconds kIdlePoll{1000};

// The first exception of a batch, from any of its threads.
class FirstException {
 public:
  void Keep(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!first_) first_ = std::move(e);
  }
  void RethrowIfAny() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mu_;
  std::exception_ptr first_;  // guarded by mu_
};

// One slot: a transfer handle kept from one exchange to the next, and the exchange it runs.
struct Slot {
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool busy = false;
  Exchange ex;
  Prepared prepared;
  HeaderList headers;
  ResendGuard guard;
  TransferProgress progress;
  Governing limit;

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
  }
};

// One thread's share of a batch. Used by that thread alone.
class Worker {
 public:
  // With `borrowed`, its multi handle (and the connections it holds) and its transfer handle
  // serve this worker and are handed back by Release().
  Worker(std::chrono::nanoseconds overall_limit, std::size_t slots, ExchangeFeed& feed,
         FirstException& thrown, std::unique_ptr<CurlHandle> borrowed)
      : overall_limit_(overall_limit),
        feed_(feed),
        thrown_(thrown),
        borrowed_(std::move(borrowed)),
        slots_(slots) {
    if (borrowed_) {
      multi_ = borrowed_->multi;
      slots_[0].easy = borrowed_->easy;
    } else {
      multi_ = curl_multi_init();
    }
    // One cached connection per slot, so that every slot finds its own again.
    if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(slots));
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    for (Slot& s : slots_) {
      if (s.busy) curl_multi_remove_handle(multi_, s.easy);
    }
    if (borrowed_) slots_[0].easy = nullptr;  // cleaned up with the borrowed handle
    slots_.clear();  // the transfer handles go before the multi handle that holds the connections
    if (multi_ && !borrowed_) curl_multi_cleanup(multi_);
  }

  // The borrowed handle, once Run has returned; null when there was none.
  std::unique_ptr<CurlHandle> Release() {
    for (Slot& s : slots_) {
      if (s.busy) curl_multi_remove_handle(multi_, s.easy);
      s.busy = false;
    }
    if (borrowed_) {
      slots_[0].easy = nullptr;
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 0L);  // libcurl's default again
      multi_ = nullptr;                                     // no longer this worker's to clean up
    }
    return std::move(borrowed_);
  }

  void Run();

 private:
  // Starts the feed's next exchange on s; exchanges that fail before sending end at once and the
  // next is taken. False when the feed has no more (s then stays idle).
  bool Fill(Slot& s);
  // Ends s's exchange as `ending` says (kFinished: libcurl ended it with result.code).
  void End(Slot& s, Ending ending);
  void Finish(Exchange& ex, Response r);
  // Sets up s's handle for s.ex; the response it fails with, if it does.
  std::optional<Response> Configure(Slot& s);

  std::chrono::nanoseconds overall_limit_;
  ExchangeFeed& feed_;
  FirstException& thrown_;
  std::unique_ptr<CurlHandle> borrowed_;
  CURLM* multi_ = nullptr;
  std::vector<Slot> slots_;
  std::size_t busy_ = 0;
  bool feed_done_ = false;
  UrlMemo memo_;
};

void Worker::Finish(Exchange& ex, Response r) {
  try {
    feed_.Finished(ex, std::move(r));
  } catch (...) {
    thrown_.Keep(std::current_exception());
    feed_done_ = true;
  }
}

std::optional<Response> Worker::Configure(Slot& s) {
  auto before = [&](std::string_view cause) {
    return Failed(Outcome::kSendError,
                  RequestFailureText(s.prepared.word, s.ex.request.url, cause));
  };
  if (!multi_) return before("out of memory");
  if (!s.easy) s.easy = curl_easy_init();
  if (!s.easy) return before("out of memory");
  curl_easy_reset(s.easy);
  ConfigureHandle(s.easy, s.errbuf);
  Result<HeaderList> headers = ConfigureRequest(s.easy, s.ex.request, s.prepared.url.wire);
  if (!headers.ok()) return before(headers.error().message());
  s.headers = std::move(headers).value();
  GuardResend(s.easy, s.ex.request, s.errbuf, &s.guard);
  // HTTP/2 where TLS and the server agree on it, HTTP/1.1 otherwise. Over TLS an exchange waits
  // for a connection being set up rather than opening one more, so the slots share a few.
  curl_easy_setopt(s.easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (s.prepared.url.scheme == "https") curl_easy_setopt(s.easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
  s.progress = TransferProgress{};
  s.progress.easy = s.easy;
  s.progress.on_headers = &s.ex.on_headers;
  s.progress.on_body = &s.ex.on_body;
  WatchTransfer(&s.progress);
  if (curl_multi_add_handle(multi_, s.easy) != CURLM_OK) return before("out of memory");
  s.limit = Earlier(s.prepared.limits);
  return std::nullopt;
}

bool Worker::Fill(Slot& s) {
  while (!feed_done_) {
    s.ex = Exchange();
    try {
      if (!feed_.Next(&s.ex)) {
        feed_done_ = true;
        break;
      }
    } catch (...) {
      thrown_.Keep(std::current_exception());
      feed_done_ = true;
      break;
    }
    std::optional<Response> failed =
        Prepare(s.ex.request, s.ex.ctx, overall_limit_, &memo_, &s.prepared);
    if (!failed) failed = Configure(s);
    if (!failed) {
      s.busy = true;
      ++busy_;
      return true;
    }
    Finish(s.ex, std::move(*failed));
  }
  s.ex = Exchange();
  return false;
}

void Worker::End(Slot& s, Ending ending) {
  if (ending != Ending::kFinished) s.progress.result.ending = ending;
  // Removing a transfer that is still running closes its connection; a finished one stays cached.
  curl_multi_remove_handle(multi_, s.easy);
  s.busy = false;
  --busy_;
  if (s.progress.result.thrown) {
    thrown_.Keep(s.progress.result.thrown);
    feed_done_ = true;
  }
  Finish(s.ex,
         Classify(s.progress.result, s.easy, s.errbuf, s.guard, s.prepared, s.ex.request.url));
  s.ex = Exchange();
  s.headers.reset();
}

void Worker::Run() {
  for (Slot& s : slots_) {
    if (!Fill(s)) break;
  }
  while (busy_ > 0) {
    int running = 0;
    const bool perform_failed = curl_multi_perform(multi_, &running) != CURLM_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      const CURLcode code = msg->data.result;
      Slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      if (!s || !s->busy) continue;
      s->progress.result.code = code;
      End(*s, Ending::kFinished);  // msg is gone from here on
      Fill(*s);
    }
    // The engine's timers: callers' stops, cancels, deadlines and limits, and the next moment
    // one of them can come due.
    const auto now = Clock::now();
    auto wake = now + kIdlePoll;
    for (Slot& s : slots_) {
      if (!s.busy) continue;
      if (perform_failed) {
        s.progress.result.code = CURLE_OUT_OF_MEMORY;
        End(s, Ending::kFinished);
      } else if (s.progress.stopped) {
        End(s, s.progress.result.ending);  // libcurl ends a refused write on its next step
      } else if (s.ex.ctx.Canceled()) {
        End(s, Ending::kCanceled);
      } else if (s.limit.at && now >= *s.limit.at) {
        End(s, s.limit.is_context ? Ending::kContextDeadline : Ending::kClientLimit);
      } else {
        if (s.ex.ctx.Cancelable()) wake = std::min(wake, now + kCancelPoll);
        if (s.limit.at) wake = std::min(wake, *s.limit.at);
        continue;
      }
      if (Fill(s)) wake = now;  // a new exchange: let libcurl start it before waiting
    }
    if (busy_ == 0) break;
    // Rounded up, so that the loop wakes at or just after a limit, never before it.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int ms =
        static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), kIdlePoll).count());
    curl_multi_poll(multi_, nullptr, 0, ms, nullptr);
  }
}

}  // namespace

std::size_t EngineThreads(std::size_t slots) {
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return std::clamp<std::size_t>(slots, 1, cores);
}

void RunExchanges(std::chrono::nanoseconds overall_limit, std::size_t slots, ExchangeFeed& feed,
                  HandlePool* pool) {
  slots = std::max<std::size_t>(slots, 1);
  const std::size_t threads = EngineThreads(slots);
  FirstException thrown;
  // Thread t drives slots/threads slots, the first slots%threads one more, so the shares add up
  // to exactly `slots`.
  auto run = [&](std::size_t t) {
    const std::size_t share = slots / threads + (t < slots % threads ? 1 : 0);
    std::unique_ptr<CurlHandle> borrowed = t == 0 && pool ? pool->Take() : nullptr;
    try {
      Worker w(overall_limit, share, feed, thrown, std::move(borrowed));
      w.Run();
      borrowed = w.Release();
    } catch (...) {
      thrown.Keep(std::current_exception());
    }
    if (borrowed) pool->Give(std::move(borrowed));
  };
  std::vector<std::thread> others;
  others.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      others.emplace_back(run, t);
    } catch (const std::system_error&) {
      // No more threads: the slots of the threads not started are not driven, and the batch
      // runs with fewer at once.
      break;
    }
  }
  run(0);
  for (std::thread& t : others) t.join();
  thrown.RethrowIfAny();
}

}  // namespace tolvex::http
