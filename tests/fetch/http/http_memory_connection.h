// A `Connection` that serves bytes from memory, a few at a time, and keeps
// what is sent to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "http/connection.h"

namespace scraper::testing {

// Delivery patterns the reader must treat alike.
inline constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t kByteByByte = 1;

class MemoryConnection final : public Connection {
 public:
  // Serves `bytes` with at most `step` bytes per `receive`, then reports
  // the end of the connection.
  explicit MemoryConnection(std::string bytes, std::size_t step = kWhole)
      : bytes_(std::move(bytes)), step_(step) {}

  std::size_t receive(char* into, std::size_t capacity) override {
    ++receives;
    std::size_t count = std::min({capacity, step_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  void sendAll(std::string_view bytes) override { sent.append(bytes); }
  void close() override { closed = true; }

  // Bytes not yet received.
  std::string_view rest() const { return std::string_view(bytes_).substr(at_); }

  std::string sent;
  bool closed = false;
  std::size_t receives = 0;

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

}  // namespace scraper::testing
