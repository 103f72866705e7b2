#include "platform/http/multi_engine.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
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
// How far a thread's heap grows at a time while a batch runs.
constexpr int kHeapStep = 16 << 20;
// Descriptors a batch opens: per thread its epoll set and its multi handle's wake-up pair; per
// slot its connection and one more, while a broken connection is replaced or a name resolved;
// and some left for the rest of the process meanwhile (files read by the resolver, the watch on
// stop signals). With `ulimit -n 64`, 150 slots wanted on 15 cores: 9 slots on 9 threads.
constexpr std::uint64_t kPerThread = 3;
constexpr std::uint64_t kPerSlot = 2;
constexpr std::uint64_t kSpareDescriptors = 16;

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
  // The request the handle is set up for, body aside, and the header list it sends: the next
  // exchange of the same shape only changes the body. A fan-out sends thousands alike, and
  // resetting and setting up the handle anew for each took about 6% of a call's instructions.
  std::optional<Request> shape;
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

// One thread's share of a batch. Used by that thread alone. libcurl tells it which sockets to
// watch and when its own timers are due (the socket interface of the multi handle), so each step
// touches only the transfers that have something to do, however many slots the thread drives.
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
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) epoll_errno_ = errno;
    if (!multi_) return;
    // One cached connection per slot, so that every slot finds its own again.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(slots));
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    Detach();
    if (borrowed_) slots_[0].easy = nullptr;  // cleaned up with the borrowed handle
    slots_.clear();  // the transfer handles go before the multi handle that holds the connections
    if (multi_ && !borrowed_) curl_multi_cleanup(multi_);
    if (epoll_ >= 0) close(epoll_);
  }

  // The borrowed handle, once Run has returned, set up again for single exchanges; null when
  // there was none.
  std::unique_ptr<CurlHandle> Release() {
    if (!borrowed_) return nullptr;
    Detach();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 0L);  // libcurl's default again
    slots_[0].easy = nullptr;
    multi_ = nullptr;  // no longer this worker's to clean up
    return std::move(borrowed_);
  }

  void Run();

 private:
  static int OnSocket(CURL* easy, curl_socket_t fd, int what, void* worker, void* socketp);
  static int OnTimer(CURLM* multi, long timeout_ms, void* worker);

  // Takes every transfer out of the multi handle and stops its callbacks to this worker.
  void Detach() {
    if (!multi_) return;
    for (Slot& s : slots_) {
      if (s.busy) curl_multi_remove_handle(multi_, s.easy);
      s.busy = false;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, nullptr);
  }
  // Starts the feed's next exchange on s; exchanges that fail before sending end at once and the
  // next is taken. False when the feed has no more (s then stays idle).
  bool Fill(Slot& s);
  // Ends s's exchange as `ending` says (kFinished: libcurl ended it with result.code).
  void End(Slot& s, Ending ending);
  void Finish(Exchange& ex, Response r);
  // Sets up s's handle for s.ex; the response it fails with, if it does.
  std::optional<Response> Configure(Slot& s);
  // Ends the transfers that libcurl has finished, each slot taking its next exchange.
  void CollectFinished();
  // Waits up to timeout_ms for socket events and hands each to libcurl.
  void Dispatch(int timeout_ms);
  // Ends the transfers whose caller stopped them, whose context was canceled or whose limit has
  // passed, and sets when to look again.
  void CheckLimits(Clock::time_point now);

  std::chrono::nanoseconds overall_limit_;
  ExchangeFeed& feed_;
  FirstException& thrown_;
  std::unique_ptr<CurlHandle> borrowed_;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  int epoll_errno_ = 0;        // why epoll_ could not be made
  std::vector<bool> watched_;  // by descriptor: in the epoll set
  std::vector<Slot> slots_;
  std::size_t busy_ = 0;
  bool feed_done_ = false;
  UrlMemo memo_;
  std::optional<Clock::time_point> curl_due_;  // libcurl's timer
  Clock::time_point check_due_{};              // the next CheckLimits
};

int Worker::OnSocket(CURL* /*easy*/, curl_socket_t fd, int what, void* worker, void* /*socketp*/) {
  auto* w = static_cast<Worker*>(worker);
  if (fd < 0) return 0;
  const auto i = static_cast<std::size_t>(fd);
  if (i >= w->watched_.size()) w->watched_.resize(i + 1024, false);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(w->epoll_, EPOLL_CTL_DEL, fd, nullptr);
    w->watched_[i] = false;
    return 0;
  }
  epoll_event ev{};
  ev.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  ev.data.fd = fd;
  // libcurl takes a reused connection's socket off the watch when a transfer ends and puts it
  // back for the next one: knowing which are watched saves a failed change per exchange. Should
  // the record ever be wrong, the other operation follows.
  if (w->watched_[i]) {
    if (epoll_ctl(w->epoll_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) {
      epoll_ctl(w->epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
  } else if (epoll_ctl(w->epoll_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST) {
    epoll_ctl(w->epoll_, EPOLL_CTL_MOD, fd, &ev);
  }
  w->watched_[i] = true;
  return 0;
}

int Worker::OnTimer(CURLM* /*multi*/, long timeout_ms, void* worker) {
  auto* w = static_cast<Worker*>(worker);
  if (timeout_ms < 0) {
    w->curl_due_.reset();
  } else {
    w->curl_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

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
  if (epoll_ < 0 && IsOutOfDescriptors(epoll_errno_)) {
    return OutOfDescriptors(
        RequestFailureText(s.prepared.word, s.ex.request.url, "epoll: " + ErrnoText(epoll_errno_)));
  }
  if (!multi_ || epoll_ < 0) return before("out of memory");
  if (!s.easy) s.easy = curl_easy_init();
  if (!s.easy) return before("out of memory");
  if (s.shape && SameShape(*s.shape, s.ex.request)) {
    s.errbuf[0] = '\0';
    RefreshBody(s.easy, s.ex.request);
  } else {
    s.shape.reset();
    s.headers.reset();
    curl_easy_reset(s.easy);
    ConfigureHandle(s.easy, s.errbuf);
    ErrorOr<HeaderList> headers = ConfigureRequest(s.easy, s.ex.request, s.prepared.url.wire);
    if (!headers.ok()) return before(headers.error().message());
    s.headers = std::move(headers).value();
    // HTTP/2 where TLS and the server agree on it, HTTP/1.1 otherwise. Over TLS an exchange
    // waits for a connection being set up rather than opening one more, so the slots share a
    // few.
    curl_easy_setopt(s.easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (s.prepared.url.scheme == "https") curl_easy_setopt(s.easy, CURLOPT_PIPEWAIT, 1L);
    s.shape = Request{s.ex.request.method, s.ex.request.url, s.ex.request.headers,
                      s.ex.request.body ? std::optional<std::string>(std::string()) : std::nullopt};
  }
  GuardResend(s.easy, s.ex.request, s.errbuf, &s.guard);
  curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
  s.progress = TransferProgress{};
  s.progress.easy = s.easy;
  s.progress.on_headers = &s.ex.on_headers;
  s.progress.on_body = &s.ex.on_body;
  s.progress.read_tail = s.ex.read_tail;
  s.progress.wake = &check_due_;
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
      // The request goes out now rather than after the other slots this step fills: after a
      // burst of ends (a warm-up round, a wave of equal calls) each call's time from its slot
      // being taken would otherwise hold the ends and starts of all the calls before it.
      int running = 0;
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      if (s.limit.at) check_due_ = std::min(check_due_, *s.limit.at);
      if (s.ex.ctx.Cancelable()) check_due_ = std::min(check_due_, Clock::now() + kCancelPoll);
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
}

void Worker::CollectFinished() {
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
}

void Worker::CheckLimits(Clock::time_point now) {
  check_due_ = now + kIdlePoll;
  for (Slot& s : slots_) {
    if (!s.busy) continue;
    if (s.progress.stopped && s.progress.tailing && now < s.progress.tail_due &&
        !s.ex.ctx.Canceled()) {
      check_due_ = std::min(check_due_, s.progress.tail_due);  // the tail has a moment yet
      continue;
    }
    if (s.progress.stopped) {
      // libcurl ends a refused write on its next step; a tail not read by now closes its
      // connection.
      End(s, s.progress.result.ending);
    } else if (s.ex.ctx.Canceled()) {
      End(s, Ending::kCanceled);
    } else if (s.limit.at && now >= *s.limit.at) {
      End(s, s.limit.is_context ? Ending::kContextDeadline : Ending::kClientLimit);
    } else {
      if (s.ex.ctx.Cancelable()) check_due_ = std::min(check_due_, now + kCancelPoll);
      if (s.limit.at) check_due_ = std::min(check_due_, *s.limit.at);
      continue;
    }
    Fill(s);  // may move check_due_ earlier again
  }
}

void Worker::Dispatch(int timeout_ms) {
  constexpr int kEvents = 256;
  epoll_event events[kEvents];
  int running = 0;
  const int n = epoll_wait(epoll_, events, kEvents, timeout_ms);
  for (int i = 0; i < n; ++i) {
    int mask = 0;
    if (events[i].events & EPOLLIN) mask |= CURL_CSELECT_IN;
    if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
    // A failed socket is handed on as ready both ways, so that libcurl's own read (or write)
    // fails with the system's reason, as it does when it polls for itself.
    if (events[i].events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_IN | CURL_CSELECT_OUT;
    curl_multi_socket_action(multi_, events[i].data.fd, mask, &running);
  }
}

void Worker::Run() {
  check_due_ = Clock::now() + kIdlePoll;
  for (Slot& s : slots_) {
    if (!Fill(s)) break;
    // The connections opened so far go on before the next slot is set up: a connect to a near
    // server is done at once, and its request used to wait until every slot of the thread had
    // been set up, 3 ms for 67 slots, which each call's time to its first token held.
    Dispatch(0);
  }
  int running = 0;
  while (busy_ > 0) {
    auto now = Clock::now();
    auto due = check_due_;
    if (curl_due_) due = std::min(due, *curl_due_);
    // Rounded up, so that the loop wakes at or just after a limit, never before it.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    const int ms =
        static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), kIdlePoll).count());
    Dispatch(ms);
    now = Clock::now();
    if (curl_due_ && now >= *curl_due_) {
      curl_due_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    CollectFinished();
    if (now >= check_due_) CheckLimits(now);
  }
}

}  // namespace

std::size_t EngineThreads(std::size_t slots) {
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return std::clamp<std::size_t>(slots, 1, cores);
}

std::size_t SlotsThatFit(std::size_t wanted, std::uint64_t free) {
  wanted = std::max<std::size_t>(wanted, 1);
  if (free == UINT64_MAX) return wanted;
  const std::size_t cores = EngineThreads(SIZE_MAX);  // asked once: it may read a file
  const std::uint64_t budget = free > kSpareDescriptors ? free - kSpareDescriptors : 0;
  auto needed = [cores](std::uint64_t slots) {
    return std::min<std::uint64_t>(slots, cores) * kPerThread + slots * kPerSlot;
  };
  if (needed(wanted) <= budget) return wanted;
  std::uint64_t slots = std::min<std::uint64_t>(wanted, budget / kPerSlot);
  while (slots > 1 && needed(slots) > budget) --slots;
  return static_cast<std::size_t>(std::max<std::uint64_t>(slots, 1));
}

void RunExchanges(std::chrono::nanoseconds overall_limit, std::size_t slots, ExchangeFeed& feed,
                  HandlePool* pool, bool keep) {
  slots = std::max<std::size_t>(slots, 1);
  const std::size_t threads = EngineThreads(slots);
  // Each thread's heap grows by the buffers of its transfers and connections, a step at a time,
  // and every step takes the process's address-space lock: with 5,000 slots on 15 threads, 30%
  // of the run went to waiting for that lock. Growing in larger steps leaves no such wait; the
  // pages reserved ahead are not touched until used.
  static std::once_flag pad_once;
  std::call_once(pad_once, [] { mallopt(M_TOP_PAD, kHeapStep); });
  FirstException thrown;
  // Thread t drives slots/threads slots, the first slots%threads one more, so the shares add up
  // to exactly `slots`.
  auto run = [&](std::size_t t) {
    const std::size_t share = slots / threads + (t < slots % threads ? 1 : 0);
    // A thread that is to leave its connections for the next batch runs on a pooled handle
    // (a new one when none is free), so that its multi handle outlives it.
    std::unique_ptr<CurlHandle> borrowed;
    if (pool) borrowed = t == 0 || keep ? pool->Take() : pool->TakeFree();
    try {
      Worker w(overall_limit, share, feed, thrown, std::move(borrowed));
      w.Run();
      borrowed = w.Release();
    } catch (...) {
      thrown.Keep(std::current_exception());
    }
    if (!borrowed) return;
    if (t == 0) {
      pool->Give(std::move(borrowed));
    } else if (keep) {
      pool->Put(std::move(borrowed));
    }
    // Otherwise its connections close here, in parallel with the other threads'.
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
