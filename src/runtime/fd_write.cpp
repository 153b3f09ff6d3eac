#include "scraper/runtime/detail/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace scraper {

namespace {

// Whether a write that took nothing (`result` 0 or -1) may be tried again:
// after an interruption, and once a full non-blocking `fd` has room. A
// descriptor that reports an error or a hang-up is written again, so that
// the write itself says what failed. Out of line, so that the loop of
// writeAll stays as small as a plain write loop.
[[gnu::cold, gnu::noinline]] bool mayWriteAgain(int fd, ssize_t result) {
  if (result == 0) {
    // Nothing taken and nothing said: no progress can be made.
    errno = EIO;
    return false;
  }
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd wanted{fd, POLLOUT, 0};
  for (;;) {
    int ready = ::poll(&wanted, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (wanted.revents & POLLNVAL) {
      errno = EBADF;
      return false;
    }
    return true;
  }
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n > 0) [[likely]] {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (!mayWriteAgain(fd, n)) {
      return false;
    }
  }
  return true;
}

}  // namespace scraper
