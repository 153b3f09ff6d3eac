#include "scraper/runtime/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace scraper {

namespace {

// Waits until `fd` can take more bytes. A descriptor that reports an error
// or a hang-up is written again, so that the write itself says what failed.
bool waitWritable(int fd) {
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
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // Nothing taken and nothing said: no progress can be made.
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitWritable(fd)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace scraper
