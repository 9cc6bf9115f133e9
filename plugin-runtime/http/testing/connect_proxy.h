// connect_proxy: a tiny HTTP CONNECT proxy on 127.0.0.1 that tunnels every
// connection to one local port, whatever host the client asked for.
//
// It lets a test reach the receiver under the host name that the program was
// built with (https://lumbrook.example, say): the program takes the proxy
// from HTTPS_PROXY like any user's proxy, asks it for that host, and the
// tunnel ends at the receiver, whose certificate carries the name. Nothing
// ever leaves the loopback interface, and the program keeps full certificate
// and host-name verification.
//
//   receiver::ConnectProxy proxy(receiver.port());
//   env["HTTPS_PROXY"] = proxy.url();
//   ...
//   EXPECT_EQ(proxy.targets().at(0), "lumbrook.example:443");
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace receiver {

class ConnectProxy {
 public:
  explicit ConnectProxy(int upstream_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // The authorities (host:port) of the CONNECT requests, in arrival order.
  std::vector<std::string> targets() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace receiver
