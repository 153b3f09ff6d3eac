// Plain TCP connections: name resolution, connect, and the `Connection`
// over a connected socket.
//
// `connectTcp` resolves a host for any address family and tries every
// resolved address in the resolver's order; `SocketConnection` reads and
// writes a connected socket, never raising SIGPIPE.
//
// `connectTcp` and `connectPlain` are the client's only way onto the
// network, and both are weak definitions: a test or fuzz binary that serves
// the client from memory defines its own, which take their place. (Being
// weak, they do not clash when the linker pulls this file in for one of
// the library templates it also holds.)
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "http/connection.h"

namespace scraper {

// Most would-block attempts while one request is sent (interrupted ones
// are made again without a count).
inline constexpr int kMaxSendRetries = 100;

// A connected stream socket to `host` (no brackets around an IPv6
// literal) at `port`; the caller owns the descriptor. With `timeoutMs`
// positive, connecting over all resolved addresses must end within it
// (else TimeoutError), and the socket's receives and sends are each bounded
// by it; -1 sets no limit.
int connectTcp(std::string_view host, std::uint16_t port, int timeoutMs = -1);

class SocketConnection final : public Connection {
 public:
  // Takes ownership of the connected socket `fd`, whose receives and sends
  // time out after `timeoutMs` (-1: never).
  explicit SocketConnection(int fd, int timeoutMs = -1) : fd_(fd), timeoutMs_(timeoutMs) {}
  ~SocketConnection() override;
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  std::size_t receive(char* into, std::size_t capacity) override;
  void sendAll(std::string_view bytes) override;
  void close() override;

 private:
  int fd_;
  int timeoutMs_;
};

// A plain connection to `host` at `port` (time limit as for connectTcp).
std::unique_ptr<Connection> connectPlain(std::string_view host, std::uint16_t port,
                                         int timeoutMs = -1);

}  // namespace scraper
