/*
 * Plays canned replies to a client over loopback TCP from one background thread. The constructor
 * has the listener and port ready before it starts that thread, which then takes the scripts one
 * connection at a time. The request list and the connection count are shared with the caller under
 * a mutex, and an atomic flag asks the thread to stop. Call finish() before reading the results if
 * they must be complete; the destructor joins the thread before it closes the listener.
 */
#include "fetch/http_scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace scraper::testing {

namespace {

// No single wait of the server lasts longer than this.
constexpr int kWaitMs = 5000;

bool waitReadable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  for (;;) {
    int rc = ::poll(&waiting, 1, kWaitMs);
    if (rc > 0) return true;
    // A signal restarts the wait with the full timeout; a timeout or another error ends it.
    if (rc == 0 || errno != EINTR) return false;
  }
}

// Reads one request head into `head`; false when the peer closed or the
// wait ran out.
bool readHead(int fd, std::string& pending, std::string& head) {
  // Looks in `pending` before reading, since one recv may bring more than one head. Bytes after
  // the empty line stay there for the next call.
  for (;;) {
    std::size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = pending.substr(0, end + 4);
      pending.erase(0, end + 4);
      return true;
    }
    if (!waitReadable(fd)) return false;
    char bytes[4096];
    ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
    if (got <= 0) return false;
    pending.append(bytes, static_cast<std::size_t>(got));
  }
}

void sendAll(int fd, std::string_view bytes) {
  // send may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns a
  // closed peer into an error return instead of SIGPIPE.
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> scripts, Family family) {
  int fd = ::socket(family == Family::v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On each early return listener_ stays -1 and no thread exists, so stop() and finish() have
  // nothing to do.
  if (fd < 0) return;
  // Zeroed, so the port is 0 and bind picks a free one, which getsockname reads back.
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == Family::v4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    size = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return;
  }
  port_ = ntohs(family == Family::v4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  listener_ = fd;
  thread_ =
      std::thread([this, scripts = std::move(scripts)]() mutable { serve(std::move(scripts)); });
}

ScriptedServer::~ScriptedServer() {
  stop();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedServer::stop() {
  // Set before the shutdown, so the woken thread sees it and returns instead of accepting.
  stopping_ = true;
  // Wakes the wait for the next connection.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  finish();
}

void ScriptedServer::finish() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedServer::accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void ScriptedServer::serve(std::vector<ConnectionScript> scripts) {
  for (const ConnectionScript& script : scripts) {
    if (!waitReadable(listener_) || stopping_) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    std::string pending;
    for (const std::string& reply : script) {
      std::string head;
      if (!readHead(fd, pending, head)) break;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      std::string bytes = reply;
      // Ends because the digits put in can't form another "{port}"; 6 is the length of that mark.
      for (std::size_t at; (at = bytes.find("{port}")) != std::string::npos;) {
        bytes.replace(at, 6, std::to_string(port_));
      }
      sendAll(fd, bytes);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

// Binds to port 0 for an assigned number and closes the socket without ever listening on it.
std::string closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

}  // namespace scraper::testing
