// tcp_server: a plain TCP server on 127.0.0.1 with an ephemeral port, under
// the receiver and the CONNECT proxy; tests use it alone for a peer that
// accepts and never answers, or speaks no TLS.
//
//   receiver::TcpServer silent([](int fd) { char byte; (void)::recv(fd, &byte, 1, 0); });
//   ... connect to 127.0.0.1:silent.port() ...
//
// One thread accepts, one thread per connection runs the given function.
// Stop (or the destructor) shuts every open connection down, so blocked
// reads return at once, and joins all threads: nothing outlives the object.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "plugin-runtime/base/fd.h"

namespace receiver {

using Fd = dral::base::Fd;

// Writes all bytes to a socket; false when the peer is gone.
bool SendAll(int fd, const char* data, size_t size);
// A connected socket to 127.0.0.1:port, or an empty Fd.
Fd ConnectLoopback(int port);

class TcpServer {
 public:
  // `serve` runs on its own thread for each accepted connection. The server
  // owns the descriptor and closes it once `serve` returns.
  using Serve = std::function<void(int connection)>;

  explicit TcpServer(Serve serve);
  ~TcpServer() { Stop(); }
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  int port() const { return port_; }
  bool stopping() const { return stopping_.load(); }
  void Stop();

  // A connection's descriptor is registered while it is served so that
  // Stop can shut it down; `serve` functions that open further sockets
  // (the proxy's upstream) register them too, and unregister them before
  // closing them.
  void Track(int fd);
  void Untrack(int fd);

 private:
  void AcceptLoop();

  Serve serve_;
  Fd listener_;
  Fd wake_read_, wake_write_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace receiver
