#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace scraper::testing {

namespace {

sockaddr_in loopback4(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int listenLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback4(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  return fd;
}

// Claims `port` for this process until it ends, however it ends: an
// abstract socket named after the port, which no other test process can
// bind meanwhile. Test processes run side by side and each starts servers
// on ports it found free; without the claim two of them can find the same
// port free, and the second server's clients then talk to the first.
bool claimPort(int port) {
  static std::mutex lock;
  static std::vector<int> claims;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "scraper-test-port-" + std::to_string(port);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // [0] stays NUL: abstract
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> hold(lock);
  claims.push_back(fd);
  return true;
}

}  // namespace

std::vector<int> freeLoopbackPorts(int count) {
  // Ports below the kernel's ephemeral range (32768 and up here), so that no
  // other test's listener on port 0 and no outgoing connection takes one of
  // them between this check and the server's own bind.
  constexpr int kFirst = 20000, kLast = 32000;
  std::vector<int> held;
  std::vector<int> ports;
  int candidate = kFirst + static_cast<int>(::getpid() % (kLast - kFirst));
  for (int tried = 0; static_cast<int>(ports.size()) < count; ++tried) {
    if (tried > kLast - kFirst) throw std::runtime_error("no free loopback port");
    int port = candidate;
    candidate = candidate + 1 > kLast ? kFirst : candidate + 1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback4(port);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !claimPort(port)) {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
    ports.push_back(port);
  }
  for (int fd : held) ::close(fd);
  return ports;
}

bool acceptsConnections(int port) {
  int fd = connectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int connectLoopback(int port, bool ipv6) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address = loopback4(port);
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

LoopbackPeer::LoopbackPeer(std::function<void(int socket)> serve, int connections)
    : listener_(listenLoopback()), port_(boundPort(listener_)) {
  thread_ = std::thread([this, serve = std::move(serve), connections] {
    for (int served = 0; served < connections; ++served) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 5000) != 1) return;
      int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) return;
      serve(socket);
    }
  });
}

LoopbackPeer::~LoopbackPeer() {
  join();
  ::close(listener_);
}

void LoopbackPeer::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace scraper::testing
