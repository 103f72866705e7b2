#pragma once
// Standard input that fails in the middle: a loopback TCP connection that
// delivers some bytes and then, once the reader has taken all of them, is
// reset, so the reader's next read(2) fails with ECONNRESET instead of
// reporting the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace e2e {

class BrokenInput {
 public:
  explicit BrokenInput(const std::string& data) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    writer_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(writer_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      throw std::runtime_error("cannot connect on loopback");
    }
    reader_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (reader_ < 0 || write(writer_, data.data(), data.size()) != ssize_t(data.size())) {
      throw std::runtime_error("cannot fill the connection");
    }
    resetter_ = std::thread([this] {
      // Waits for the reader (another process sharing reader_) to drain the
      // bytes, then resets the connection: a close with a zero linger time.
      // Bounded, so that a reader that never comes cannot hang the test.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int queued = 1;
      while (ioctl(reader_, FIONREAD, &queued) == 0 && queued > 0 &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const linger hard{1, 0};
      setsockopt(writer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      close(writer_);
    });
  }
  ~BrokenInput() {
    resetter_.join();
    close(reader_);
  }
  BrokenInput(const BrokenInput&) = delete;
  BrokenInput& operator=(const BrokenInput&) = delete;

  // The descriptor to hand to the child as its standard input.
  int fd() const { return reader_; }

 private:
  int writer_ = -1;
  int reader_ = -1;
  std::thread resetter_;
};

}  // namespace e2e
