/*
 * Tunnels each accepted client to one fixed loopback port, keeping a list of the authorities asked
 * for. The TcpServer member runs Serve with each connection's descriptor; Serve reads the CONNECT
 * head, records its target, dials upstream, answers, and hands both sockets to Relay until one
 * side ends. The list is shared between connections and callers, so both touch it under the mutex.
 */
#include "plugin-runtime/http/testing/connect_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "plugin-runtime/http/testing/tcp_server.h"

namespace receiver {

class ConnectProxy::Impl {
 public:
  explicit Impl(int upstream_port) : upstream_port_(upstream_port), server_([this](int fd) { Serve(fd); }) {}

  int port() const { return server_.port(); }

  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void Serve(int client) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      // The size is tested before the append, so a head can reach 65536 + 4096 bytes before the
      // connection is dropped unanswered.
      if (n <= 0 || head.size() > 65536) return;
      head.append(chunk, static_cast<size_t>(n));
    }
    // "CONNECT host:port HTTP/1.1"; the client sends nothing more before the
    // proxy's answer, so no bytes after the head are pending.
    const size_t first = head.find(' ');
    // For "CONNECT lumbrook.example:443 HTTP/1.1" first is 7 and second 28, which gives the 20
    // characters between. With no space at all both are npos, and the 405 branch takes it.
    const size_t second = head.find(' ', first + 1);
    if (head.compare(0, first, "CONNECT") != 0 || second == std::string::npos) {
      const char refuse[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(client, refuse, sizeof refuse - 1);
      return;
    }
    {
      // Recorded before dialling, so a target is listed even when the answer is 502. The block
      // frees the lock before the long relay.
      std::lock_guard lock(mutex_);
      targets_.push_back(head.substr(first + 1, second - first - 1));
    }
    Fd upstream = ConnectLoopback(upstream_port_);
    if (upstream.get() < 0) {
      const char failed[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(client, failed, sizeof failed - 1);
      return;
    }
    server_.Track(upstream.get());
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (SendAll(client, established, sizeof established - 1)) Relay(client, upstream.get());
    server_.Untrack(upstream.get());
  }

  // Copies bytes both ways until either side hangs up.
  static void Relay(int a, int b) {
    char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        // poll also reports hang-ups and errors, which were not asked for; recv then returns 0 or
        // less and ends both directions.
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) return;
      }
    }
  }

  int upstream_port_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  // Last: stopped (threads joined) before the members above go away.
  TcpServer server_;
};

ConnectProxy::ConnectProxy(int upstream_port) : impl_(std::make_unique<Impl>(upstream_port)) {}
ConnectProxy::~ConnectProxy() = default;
int ConnectProxy::port() const { return impl_->port(); }
std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }
std::vector<std::string> ConnectProxy::targets() const { return impl_->targets(); }

}  // namespace receiver
