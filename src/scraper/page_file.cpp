#include "scraper/page_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "scraper/console.h"
#include "scraper/runtime/detail/raise.h"

namespace scraper {

PageFile::PageFile(std::string_view path) {
  if (path == kStandardInputName) {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
    return;
  }
  name_ = path;
  do {
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int error = errno;
    SCRAPER_RAISE(ekIOError, "cannot open " + name_ + ": " + errnoMessage(error));
  }
  owned_ = true;
}

PageFile::~PageFile() { close(); }

std::size_t PageFile::readDataStr(char* dest, std::size_t count) {
  std::size_t done = 0;
  while (done < count && !ended_) {
    const ssize_t n = ::read(fd_, dest + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // Not read again: a terminal would wait for a second end of input.
      ended_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor handed down by the caller: wait for bytes.
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, -1);
    } else if (const int error = errno; error != EINTR) {
      SCRAPER_RAISE(ekIOError, "cannot read " + name_ + ": " + errnoMessage(error));
    }
  }
  return done;
}

void PageFile::close() {
  ended_ = true;
  if (owned_) ::close(fd_);
  owned_ = false;
}

}  // namespace scraper
