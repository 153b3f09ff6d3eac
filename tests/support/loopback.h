// Loopback sockets for tests: free ports, client connections, and a peer
// that serves one or more connections from a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace scraper::testing {

// `count` distinct TCP ports on 127.0.0.1 that were free a moment ago, and
// that no other test process is handed while this one lives.
std::vector<int> freeLoopbackPorts(int count);

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool acceptsConnections(int port);

// A client socket connected to 127.0.0.1:`port` (or [::1]:`port` when
// `ipv6`), or -1.
int connectLoopback(int port, bool ipv6 = false);

// Listens on 127.0.0.1 and hands each accepted socket to `serve` on the
// peer's thread, up to `connections` of them; `serve` owns the socket.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(int socket)> serve, int connections = 1);
  ~LoopbackPeer();  // waits for the thread; gives up accepting after a few seconds
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  // Waits until `serve` has returned for every connection.
  void join();

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace scraper::testing
