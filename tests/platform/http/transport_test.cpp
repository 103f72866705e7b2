// The batch that any transport can run (Transport::DoMany's default): a thread per slot, each
// calling Do for one exchange after another. A fake transport holds every call until the slots
// are all busy, so the bound is seen reached as well as held without timing anything.

#include "platform/http/transport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace tolvex::http {
namespace {

using namespace std::chrono_literals;

// Answers each call with status 200 and its URL as the body, after holding the first `gate`
// calls until that many are running at once.
class GatedTransport : public Transport {
 public:
  explicit GatedTransport(int gate) : gate_(gate) {}

  Response Do(const Request& req, const Context&, const HeadersCallback& on_headers,
              const BodyCallback& on_body) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      max_running_ = std::max(max_running_, ++running_);
      if (running_ == gate_) opened_ = true;
      cv_.notify_all();
      if (++calls_ <= gate_) cv_.wait_for(lock, 10s, [&] { return opened_; });
      --running_;
    }
    if (req.url == "/throw") throw std::runtime_error("transport broke");
    Response r;
    r.status = 200;
    if (on_headers) on_headers(200);
    if (on_body) on_body(req.url);
    return r;
  }

  int max_running() {
    std::lock_guard<std::mutex> lock(mu_);
    return max_running_;
  }

 private:
  const int gate_;
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0, max_running_ = 0, calls_ = 0;
  bool opened_ = false;
};

// Hands out /0 ... /n-1 and keeps what came back.
class CountingFeed : public ExchangeFeed {
 public:
  explicit CountingFeed(int n, std::string special = "") : n_(n), special_(std::move(special)) {}
  bool Next(Exchange* next) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (handed_ == n_) return false;
    const int i = handed_++;
    next->request.url = i == n_ / 2 && !special_.empty() ? special_ : "/" + std::to_string(i);
    next->tag = static_cast<std::size_t>(i);
    next->on_body = [this](std::string_view body) {
      std::lock_guard<std::mutex> lock(mu_);
      bodies_.insert(std::string(body));
      return true;
    };
    return true;
  }
  void Finished(Exchange&, Response r) override {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ += r.status == 200 ? 1 : 0;
  }

  std::mutex mu_;
  int n_, handed_ = 0, finished_ = 0;
  std::string special_;
  std::set<std::string> bodies_;
};

TEST(TransportDoManyTest, SlotsAreThreadsBoundedExactly) {
  for (int slots : {1, 3, 16}) {
    GatedTransport transport(slots);
    CountingFeed feed(100);
    transport.DoMany(static_cast<std::size_t>(slots), feed);
    EXPECT_EQ(transport.max_running(), slots) << slots;
    EXPECT_EQ(feed.finished_, 100) << slots;
    EXPECT_EQ(feed.bodies_.size(), 100u) << slots;  // each exchange once
  }
}

TEST(TransportDoManyTest, AnExceptionStopsTheBatchAndIsRethrown) {
  GatedTransport transport(1);
  CountingFeed feed(50, "/throw");
  EXPECT_THROW(transport.DoMany(4, feed), std::runtime_error);
  EXPECT_LT(feed.finished_, 50);
}

}  // namespace
}  // namespace tolvex::http
