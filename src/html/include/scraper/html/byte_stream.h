// Byte streams: the page text as the reader consumes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace scraper {

// A source of bytes read in order.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Copies up to `count` next bytes to `dest`; returns how many were copied
  // (0 once the stream is exhausted).
  virtual std::size_t readDataStr(char* dest, std::size_t count) = 0;
  // Ends reading; later reads copy nothing.
  virtual void close() = 0;
};

// The in-memory stream over a page text. It reads a view of the text, not a
// copy (a page's worth of memory saved), so the text must outlive the stream.
class StringStream final : public ByteStream {
 public:
  // A stream over `text`, which is not copied.
  explicit StringStream(std::string_view text) : rest_(text) {}

  std::size_t readDataStr(char* dest, std::size_t count) override;
  void close() override { rest_ = {}; }

 private:
  std::string_view rest_;
};

// The in-memory stream over a page text that it owns and reads once. As
// reading goes on, the memory pages that hold only bytes already read are
// handed back to the system, and `close` releases the rest: a page's text
// does not stay resident next to the tree that is built from it.
class ConsumingStringStream final : public ByteStream {
 public:
  // A stream over `text`, which it takes over.
  explicit ConsumingStringStream(std::string text) : text_(std::move(text)) {}

  std::size_t readDataStr(char* dest, std::size_t count) override;
  void close() override;

 private:
  // Hands back the whole pages below the read position.
  void releaseRead();

  std::string text_;
  std::size_t readPos_ = 0;
  // The read position at the last release.
  std::size_t releasedAt_ = 0;
};

}  // namespace scraper
