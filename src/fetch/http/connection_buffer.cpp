#include "http/connection_buffer.h"

#include <algorithm>
#include <cstring>

namespace scraper {

bool ConnectionBuffer::fill() {
  for (;;) {
    if (begin_ == end_) {
      if (closed_) return false;
      std::size_t got = connection_.receive(bytes_.data(), bytes_.size());
      if (got == 0) {
        closed_ = true;
        return false;
      }
      begin_ = 0;
      end_ = got;
      received_ += got;
    }
    if (!skipLf_) return true;
    skipLf_ = false;
    if (bytes_[begin_] == '\n') ++begin_;
  }
}

int ConnectionBuffer::takeByte() {
  if (!fill()) return -1;
  return static_cast<unsigned char>(bytes_[begin_++]);
}

std::string_view ConnectionBuffer::takeBlock(std::size_t limit) {
  if (!fill()) return {};
  std::size_t count = std::min(limit, end_ - begin_);
  std::string_view block(bytes_.data() + begin_, count);
  begin_ += count;
  return block;
}

std::size_t ConnectionBuffer::takeInto(char* into, std::size_t capacity) {
  if (begin_ == end_ && !skipLf_ && !closed_ && capacity >= bytes_.size()) {
    // A direct receive takes no more than a refill would.
    std::size_t got = connection_.receive(into, bytes_.size());
    if (got == 0) closed_ = true;
    received_ += got;
    return got;
  }
  std::string_view block = takeBlock(capacity);
  if (!block.empty()) std::memcpy(into, block.data(), block.size());
  return block.size();
}

bool ConnectionBuffer::atEnd() {
  return !fill();
}

}  // namespace scraper
