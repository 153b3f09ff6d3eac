#include "http/socket_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "http/disconnection.h"
#include "http/time_limit.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

// Closes a descriptor unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

// Connects `fd`; an interrupted connect goes on in the background, so it is
// waited for rather than started again. Returns 0 or the error number.
int connectSocket(int fd, const addrinfo& address) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINTR) return errno;
  pollfd waiting{fd, POLLOUT, 0};
  while (::poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Connects the non-blocking `fd` before `deadline`. Returns 0 or the error
// number; raises TimeoutError when the deadline passes first.
int connectSocketBefore(int fd, const addrinfo& address, const Deadline& deadline,
                        std::string_view host, std::uint16_t port) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  if (!waitReady(fd, POLLOUT, deadline)) {
    raiseTimeout(deadline.timeoutMs(),
                 "while connecting to " + std::string(host) + " port " + std::to_string(port));
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace

[[gnu::weak]] int connectTcp(std::string_view host, std::uint16_t port, int timeoutMs) {
  SCRAPER_FRAME("connectTcp");
  std::string hostText(host);
  // The resolver reads a C string: a NUL inside the name would resolve
  // another, shorter name.
  if (hostText.find('\0') != std::string::npos) raiseOSError(0, gai_strerror(EAI_NONAME));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  std::string service = std::to_string(port);
  AddrInfoList found;
  int rc = ::getaddrinfo(hostText.c_str(), service.c_str(), &hints, &found.head);
  if (rc != 0) raiseOSError(rc == EAI_SYSTEM ? errno : 0, gai_strerror(rc));

  bool limited = timeoutMs > 0;
  std::optional<Deadline> deadline;
  if (limited) deadline.emplace(timeoutMs);
  int lastError = 0;
  for (addrinfo* address = found.head; address != nullptr; address = address->ai_next) {
    int fd = ::socket(address->ai_family,
                      address->ai_socktype | SOCK_CLOEXEC | (limited ? SOCK_NONBLOCK : 0),
                      address->ai_protocol);
    if (fd < 0) {
      // An address family the system cannot use: the next address may do.
      lastError = errno;
      continue;
    }
    FdGuard guard(fd);
    int error = limited ? connectSocketBefore(fd, *address, *deadline, host, port)
                        : connectSocket(fd, *address);
    if (error == 0) {
      if (limited) {
        setNonBlocking(fd, false);
        setSocketTimeouts(fd, timeoutMs);
      }
      return guard.release();
    }
    lastError = error;
  }
  if (lastError != 0) raiseOSError(lastError);
  SCRAPER_RAISE(ekIOError, "Couldn't resolve address: " + hostText);
}

SocketConnection::~SocketConnection() {
  close();
}

std::size_t SocketConnection::receive(char* into, std::size_t capacity) {
  if (fd_ < 0) return 0;
  for (;;) {
    ssize_t got = ::recv(fd_, into, capacity, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) {
      if (!waitAfterInterruption(fd_, POLLIN, timeoutMs_)) raiseTimeout(timeoutMs_, "while reading");
      continue;
    }
    if (isDisconnection(errno)) return 0;
    // Only the socket's receive timeout makes a blocking receive give up.
    if (timeoutMs_ > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      raiseTimeout(timeoutMs_, "while reading");
    }
    raiseOSError(errno);
  }
}

void SocketConnection::sendAll(std::string_view bytes) {
  int retries = 0;
  while (!bytes.empty() && fd_ >= 0) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    int error = errno;
    if (timeoutMs_ > 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      raiseTimeout(timeoutMs_, "while writing");
    }
    // A signal's interruption is no failure and counts for nothing: the
    // blocked send goes on as the peer reads.
    if (error == EINTR) {
      if (!waitAfterInterruption(fd_, POLLOUT, timeoutMs_)) raiseTimeout(timeoutMs_, "while writing");
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      if (++retries > kMaxSendRetries) raiseOSError(error, "Could not send all data.");
      continue;
    }
    // The peer has gone: reading the response shows it.
    if (isDisconnection(error)) return;
    raiseOSError(error);
  }
}

void SocketConnection::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

[[gnu::weak]] std::unique_ptr<Connection> connectPlain(std::string_view host, std::uint16_t port,
                                                       int timeoutMs) {
  return std::make_unique<SocketConnection>(connectTcp(host, port, timeoutMs), timeoutMs);
}

}  // namespace scraper
