#include "plugin-runtime/http/testing/tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace receiver {

namespace {

// Each write goes out at once, as on the servers and proxies this stands in
// for. With Nagle's algorithm the last short segment of a request body waits
// for the peer's delayed acknowledgement of the one before: milliseconds per
// request, which would weigh on a client of many small requests alone.
void SendAtOnce(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

Fd ConnectLoopback(int port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  SendAtOnce(fd.get());
  return fd;
}

TcpServer::TcpServer(Serve serve) : serve_(std::move(serve)) {
  // A peer that hangs up while we answer must not kill the test process;
  // OpenSSL writes to its socket with write(), which would raise SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;  // ephemeral: parallel tests never collide
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int pipe_fds[2];
  if (listener_.get() < 0 || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 64) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::perror("receiver: cannot listen on 127.0.0.1");
    std::abort();
  }
  wake_read_ = Fd(pipe_fds[0]);
  wake_write_ = Fd(pipe_fds[1]);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TcpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || stopping_) return;
    Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) continue;
    SendAtOnce(connection.get());
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    open_.insert(connection.get());
    workers_.emplace_back([this, fd = connection.Release()] {
      Fd owned(fd);
      serve_(fd);
      // Forget the number before closing it: once closed it may be reused by
      // the next accepted connection, which must stay tracked.
      Untrack(fd);
    });
  }
}

void TcpServer::Track(int fd) {
  std::lock_guard lock(mutex_);
  open_.insert(fd);
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

void TcpServer::Untrack(int fd) {
  std::lock_guard lock(mutex_);
  open_.erase(fd);
}

void TcpServer::Stop() {
  if (stopping_.exchange(true)) return;
  const char byte = 0;
  (void)!::write(wake_write_.get(), &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace receiver
