#include "client/body_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvex::client {
namespace {

// A body of pieces of the given sizes, each byte naming its place.
std::vector<std::string> Pieces(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (const std::size_t n : sizes) {
    std::string p;
    for (std::size_t i = 0; i < n; ++i, ++at) p.push_back(static_cast<char>('a' + at * 7 % 26));
    pieces.push_back(std::move(p));
  }
  return pieces;
}

// Every byte the transport hands over reaches the reader once and in order,
// however the sizes of the pieces compare with what the queue holds and with
// what one Next takes; a Next appends more than kMaxTaken only as one piece.
TEST(BodyChannelTest, TheReaderGetsEveryByteInOrderInBoundedSteps) {
  constexpr std::size_t kTaken = BodyChannel::kMaxTaken;
  constexpr std::size_t kQueued = BodyChannel::kMaxQueued;
  const std::vector<std::vector<std::size_t>> cases = {
      std::vector<std::size_t>(200, 16384),  // the transport's usual pieces, past a full queue
      std::vector<std::size_t>(3000, 1000),  // small pieces, several per Next
      {kTaken + 1, 1, kQueued, 5, 2 * kQueued, 3},  // pieces larger than a take, or than the queue
      {},
  };
  for (const auto& sizes : cases) {
    const std::vector<std::string> pieces = Pieces(sizes);
    std::string sent;
    for (const std::string& p : pieces) sent += p;
    BodyChannel channel;
    std::thread transport([&] {
      for (const std::string& p : pieces) ASSERT_TRUE(channel.OnBody(p));
      channel.Finish();
    });
    std::string got;
    for (;;) {
      const std::size_t before = got.size();
      if (!channel.Next(&got)) break;
      const std::size_t step = got.size() - before;
      EXPECT_GT(step, 0u);
      if (step > kTaken) {
        // One piece alone, as the transport sent it.
        bool one_piece = false;
        for (const std::string& p : pieces) one_piece = one_piece || p.size() == step;
        EXPECT_TRUE(one_piece) << step;
      }
    }
    transport.join();
    EXPECT_EQ(got.size(), sent.size()) << sizes.size();
    EXPECT_TRUE(got == sent) << sizes.size();
  }
}

// A reader that stops releases a transport waiting on a full queue.
TEST(BodyChannelTest, ClosingReleasesATransportThatWaits) {
  BodyChannel channel;
  bool last = true;
  std::thread transport([&] {
    const std::string piece(16384, 'x');
    while (last) last = channel.OnBody(piece);  // fills the queue, then waits
  });
  std::string got;
  ASSERT_TRUE(channel.Next(&got));
  channel.Close();
  transport.join();
  EXPECT_FALSE(last);
  EXPECT_LE(got.size(), BodyChannel::kMaxTaken);
}

}  // namespace
}  // namespace tolvex::client
