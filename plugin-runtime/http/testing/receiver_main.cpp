// collect_receiver: the loopback collection service as a process, for the
// demo and the benchmark.
//
//   collect_receiver --dir DIR [--name HOST]... [--status N] [--delay-ms N]
//                    [--retry-after VALUE] [--save-bodies] [--lifetime SECONDS]
//
// Writes DIR/ca.pem (the authority to trust through SSL_CERT_FILE), prints
// "receiver=<port> proxy=<port>" on one line, then serves: the receiver on
// 127.0.0.1 with a certificate for 127.0.0.1, localhost and every --name,
// and a CONNECT proxy that tunnels every connection to it. Every answer has
// the status --status (200 by default), after --delay-ms, and the header
// "Retry-After: VALUE" when --retry-after is given. Each request is
// logged as one line "<method> <target> <content-type> <body bytes>" in
// DIR/requests.log; with --save-bodies the body goes to DIR/body-<n>.json.
// It stops on SIGTERM or SIGINT, and by itself after --lifetime seconds
// (default 300), so a forgotten one never lingers.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugin-runtime/http/testing/connect_proxy.h"
#include "plugin-runtime/http/testing/receiver.h"
#include "plugin-runtime/http/testing/test_ca.h"

namespace {

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "collect_receiver: %s\n", why);
  std::fprintf(stderr,
               "usage: collect_receiver --dir DIR [--name HOST]... [--status N] [--delay-ms N] "
               "[--retry-after VALUE] [--save-bodies] [--lifetime SECONDS]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<std::string> names = {"127.0.0.1", "localhost"};
  receiver::Reply reply;
  bool save_bodies = false;
  long lifetime = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value for " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--dir") {
      dir = value();
    } else if (arg == "--name") {
      names.push_back(value());
    } else if (arg == "--status") {
      reply.status = std::atoi(value().c_str());
    } else if (arg == "--delay-ms") {
      reply.delay = std::chrono::milliseconds(std::atol(value().c_str()));
    } else if (arg == "--retry-after") {
      reply.headers.emplace_back("Retry-After", value());
    } else if (arg == "--save-bodies") {
      save_bodies = true;
    } else if (arg == "--lifetime") {
      lifetime = std::atol(value().c_str());
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (dir.empty()) Usage("--dir is required");

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigtimedwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto ca = receiver::TestCa::Create();
  ca->WriteCaFile(dir + "/ca.pem");
  receiver::Receiver server(ca->Issue(names), receiver::Always(reply),
                            receiver::ReceiverOptions{.keep_bodies = save_bodies});
  std::atomic<int> count{0};
  std::ofstream log(dir + "/requests.log", std::ios::app);
  server.OnRequest([&](const receiver::Request& request) {
    const int n = ++count;
    // Requests arrive one at a time from the program; the log is still only
    // touched here, on the connection's thread.
    log << request.method << ' ' << request.target << ' ' << request.Header("Content-Type") << ' ' << request.body_size
        << std::endl;
    if (save_bodies) {
      std::ofstream body(dir + "/body-" + std::to_string(n) + ".json", std::ios::binary);
      body << request.body;
    }
  });
  receiver::ConnectProxy proxy(server.port());
  std::printf("receiver=%d proxy=%d\n", server.port(), proxy.port());
  std::fflush(stdout);

  timespec wait{lifetime, 0};
  sigtimedwait(&stop_signals, nullptr, &wait);
  return 0;
}
