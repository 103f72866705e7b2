// The HTTP/1.1 server: a few worker threads, each with its own epoll loop and
// its own SO_REUSEPORT listening socket, serving keep-alive connections whose
// answers (Plans) may wait between writes without holding up other
// connections.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_request.h"
#include "response.h"

namespace fake {

struct Reply {
  Plan plan;
  // When true, Handler::ReplyFinished is called once the plan has been
  // carried out or abandoned (the connection went away).
  bool tracked = false;
};

// What the server asks of the application. Every method may be called from
// several worker threads at once.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void ConnectionAccepted() = 0;
  virtual Reply Handle(const Request& request) = 0;
  virtual void ReplyFinished() = 0;
};

class Worker;

class Server {
 public:
  Server();
  ~Server();

  // Binds 127.0.0.1:`port` (0: a free port) once per thread. Returns false
  // and fills *err when a socket cannot be set up.
  bool Listen(int port, int threads, std::string* err);
  int port() const { return port_; }

  // Starts the worker threads; returns at once. With `flush_each`, every
  // piece of an answer is written on its own, even when the next one is
  // due at once.
  void Start(Handler* handler, bool flush_each = false);
  // Wakes the workers, closes every connection and joins the threads.
  void Stop();

 private:
  int port_ = 0;
  std::vector<int> listeners_;  // bound, not yet handed to workers
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
};

}  // namespace fake
