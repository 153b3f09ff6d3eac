// The read side of a connection: a 4000-byte buffer over a `Connection`.
//
// Consumes the connection's bytes and hands them out one at a time (for
// lines), as blocks of at most 4000 bytes, or into the caller's own storage
// (for bodies). Every receive asks for at most the buffer's size; storage
// at least as large as the buffer is filled by the connection directly once
// nothing is buffered, so the bulk of a body is never copied through the
// buffer. A line that ends in a lone CR leaves a pending LF
// skip: if the next byte turns out to be LF, it belongs to that line end
// and is dropped. The skip is settled only when more bytes are wanted
// anyway, so a lone CR never waits for a byte that may not come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/connection.h"

namespace scraper {

inline constexpr std::size_t kConnectionBufferSize = 4000;

class ConnectionBuffer {
 public:
  explicit ConnectionBuffer(Connection& connection) : connection_(connection) {}
  ConnectionBuffer(const ConnectionBuffer&) = delete;
  ConnectionBuffer& operator=(const ConnectionBuffer&) = delete;

  // The next byte (0 to 255), or -1 when the peer has closed.
  int takeByte();
  // Up to `limit` buffered bytes, refilling once when none is buffered; the
  // view stays valid until the next call. Empty when the peer has closed.
  std::string_view takeBlock(std::size_t limit);
  // Moves up to `capacity` next bytes to `into` and returns how many; 0 when
  // the peer has closed. Buffered bytes come first; with none buffered and
  // `capacity` at least the buffer's size, one `receive` of at most the
  // buffer's size goes straight to `into`, so no byte past `capacity` is
  // taken from the connection.
  std::size_t takeInto(char* into, std::size_t capacity);
  // True when the peer has closed and nothing is left; waits for the first
  // byte when nothing is buffered.
  bool atEnd();
  // Drops the next byte when it is LF (see above).
  void skipLfIfNext() { skipLf_ = true; }
  // Bytes received from the connection so far.
  std::uint64_t received() const { return received_; }

 private:
  // Makes at least one byte available unless the peer has closed.
  bool fill();

  Connection& connection_;
  std::array<char, kConnectionBufferSize> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t received_ = 0;
  bool closed_ = false;
  bool skipLf_ = false;
};

}  // namespace scraper
