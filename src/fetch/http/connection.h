// A byte stream to a server: a plain TCP socket or a TLS connection.
//
// The response reader takes its bytes through this interface only, so that
// tests and fuzzers can serve responses from memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace scraper {

class Connection {
 public:
  virtual ~Connection() = default;
  // Reads at most `capacity` bytes into `into` and returns how many; 0 means
  // the peer has closed the connection. Raises on any other failure.
  virtual std::size_t receive(char* into, std::size_t capacity) = 0;
  // Writes all of `bytes`, resuming after partial writes. A peer that has
  // gone ends the writing without an error; reading shows it.
  virtual void sendAll(std::string_view bytes) = 0;
  // Closes the connection (for TLS after the close notification); a closed
  // connection ignores further calls.
  virtual void close() = 0;
};

}  // namespace scraper
