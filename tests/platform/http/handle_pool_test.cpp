#include "platform/http/handle_pool.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tolvex::http::CurlHandle;
using tolvex::http::HandlePool;

// A thread gets back the handle it gave, without the shared list; a second
// handle given by the same thread goes to the list, where another thread
// finds it.
TEST(HandlePoolTest, EachThreadKeepsItsLastHandleAndSharesTheRest) {
  HandlePool pool;
  std::unique_ptr<CurlHandle> first = pool.Take();
  std::unique_ptr<CurlHandle> second = pool.Take();
  ASSERT_TRUE(first && second);
  ASSERT_NE(first.get(), second.get());
  CurlHandle* const kept = first.get();
  CurlHandle* const shared = second.get();
  pool.Give(std::move(first));
  pool.Give(std::move(second));

  CurlHandle* taken_elsewhere = nullptr;
  std::thread other([&] {
    std::unique_ptr<CurlHandle> h = pool.Take();
    taken_elsewhere = h.get();
    pool.Give(std::move(h));  // kept by that thread, cleaned up as it ends
  });
  other.join();
  EXPECT_EQ(taken_elsewhere, shared);

  std::unique_ptr<CurlHandle> again = pool.Take();
  EXPECT_EQ(again.get(), kept);
  pool.Give(std::move(again));
}

}  // namespace
