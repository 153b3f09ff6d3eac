// A response body received straight into the storage that is handed on.
//
// `room` offers a zeroed stretch at the end of the storage for the next
// bytes to be written in place, a receive can fill it directly, and
// `commit` keeps the part that arrived. Storage is only ever touched as far
// as the bytes received plus one such stretch; what is reserved beyond it
// is address space that no byte has touched yet.
//
// A body of announced length goes into one string that becomes the body.
// How far ahead it is reserved follows what has really arrived: up to
// `kFreeBodyReserve` at once; past that at most `kTrustFactor` times the
// bytes received and no more than `kMaxReserveAhead` (or, for larger
// bodies, their size so far) beyond them; never past the announced length.
// A length that lies thus buys no more than a bounded multiple of the bytes
// actually sent, and a true one of up to 128 MiB costs a single reservation
// after the first.
//
// A body of unknown length goes into blocks of at most 1 MiB, the first
// growing with its bytes so that small bodies stay small, and `take` joins
// them, releasing each block once it is copied: the body costs little more
// than twice its size at the peak, where a string grown by doubling could
// cost three times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scraper {

// Reserved at once for a body whose length is announced.
inline constexpr std::size_t kFreeBodyReserve = std::size_t{512} << 10;
// Past the first reservation, storage reserved ahead for an announced
// length stays within this many times the bytes received.
inline constexpr std::size_t kTrustFactor = 256;
// The most reserved ahead of the bytes received, until the body is larger.
inline constexpr std::size_t kMaxReserveAhead = std::size_t{256} << 20;
// The longest stretch a single `room` offers.
inline constexpr std::size_t kBodyRoomStep = std::size_t{256} << 10;
// The size of each block of a body of unknown length.
inline constexpr std::size_t kBodyBlockSize = std::size_t{1} << 20;

class BodyReceiver {
 public:
  // A receiver for a body announced as `announced` bytes; 0 when the
  // length is not known.
  explicit BodyReceiver(std::uint64_t announced = 0) : announced_(announced) {}

  // Writable space for the next at most `wanted` (> 0) bytes, at least one
  // byte long; it stays valid until the next call.
  std::span<char> room(std::size_t wanted);
  // Keeps the first `count` bytes of the last room as received.
  void commit(std::size_t count);
  // Bytes received so far.
  std::size_t size() const { return joined_ + used_; }
  // The storage held for the body, received or not.
  std::size_t capacity() const;
  // The received bytes; the receiver is empty afterwards.
  std::string take();

 private:
  // Makes the string being filled hold at least `needed` bytes.
  void reserveFor(std::size_t needed);

  // The string being filled: [0, used_) is received, [used_, size) the
  // zeroed room.
  std::string text_;
  std::size_t used_ = 0;
  // The full blocks before `text_` of a body of unknown length.
  std::vector<std::string> blocks_;
  std::size_t joined_ = 0;
  std::uint64_t announced_;
};

}  // namespace scraper
