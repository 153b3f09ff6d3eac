/*
 * Bounds network waits in two ways: by polling against a fixed end moment, and by timeouts set on
 * the socket itself. The waitReady without a Deadline has no limit, while waitAfterInterruption
 * starts a fresh Deadline on each call. A failed system call is raised from errno at once.
 */
#include "http/time_limit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>

#include "scraper/runtime/detail/raise.h"

namespace scraper {

void raiseTimeout(int timeoutMs, std::string_view what) {
  std::string message = "Timed out after " + std::to_string(timeoutMs) + " ms ";
  message += what;
  raise(ErrorKind::ekTimeoutError, std::move(message));
}

int Deadline::remainingMs() const {
  auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounding up keeps 0 for a passed deadline alone: 0.4 ms left gives 1, where truncation would
  // make waitReady give up early.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool waitReady(int fd, short events, const Deadline& deadline) {
  for (;;) {
    // Read again on each turn, so signals cannot stretch the limit; when poll runs out, this
    // reading ends the loop.
    int left = deadline.remainingMs();
    if (left == 0) return false;
    pollfd waiting{fd, events, 0};
    int ready = ::poll(&waiting, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) raiseOSError(errno);
  }
}

void waitReady(int fd, short events) {
  pollfd waiting{fd, events, 0};
  while (::poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) raiseOSError(errno);
  }
}

bool waitAfterInterruption(int fd, short events, int timeoutMs) {
  return timeoutMs <= 0 || waitReady(fd, events, Deadline(timeoutMs));
}

void setNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) raiseOSError(errno);
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) raiseOSError(errno);
}

void setSocketTimeouts(int fd, int timeoutMs) {
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  // 2500 ms becomes 2 s and 500000 microseconds, keeping tv_usec below one million.
  limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    raiseOSError(errno);
  }
}

}  // namespace scraper
