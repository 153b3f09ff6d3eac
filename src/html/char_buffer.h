// Character buffer: the byte source of the markup tokenizer.
//
// Consumes a `ByteStream` (the page text) and produces a window of it in one
// byte buffer whose last reachable byte, the sentinel, is always a refill
// character or the end marker (a NUL written right after the last input
// byte). Scanners index the window without bounds checks and ask for more
// input only when they consume the sentinel, through one of the three
// handlers. The buffer also counts lines for error positions and skips a
// UTF-8 byte-order mark at the very start of the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scraper/html/byte_stream.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "stop_bytes.h"

namespace scraper {

// The set of bytes whose consumption may trigger a refill (made with
// `bytesOf`).
using RefillChars = ByteClass;

// The byte written right after the last input byte.
inline constexpr char kEndMarker = '\0';

class CharBuffer {
 public:
  virtual ~CharBuffer() = default;

  // Fills the buffer from `input` (which must outlive the buffer) and places
  // `readPos` at the first byte to scan, past a leading byte-order mark.
  void open(ByteStream& input, std::int64_t bufLen, const RefillChars& refillChars);

  // The index of the byte after the one at `p` (p <= sentinel); consuming the
  // sentinel refills the window and returns 0.
  std::int64_t fillBaseLexer(std::int64_t p) {
    if (p < sentinel_) [[likely]]
      return p + 1;
    return refillAt(p);
  }
  // Steps over the refill character at `p`.
  std::int64_t handleRefillChar(std::int64_t p) {
    SCRAPER_ASSERT(isRefill(buf_[p]), "");
    return fillBaseLexer(p);
  }
  // Steps over the line break starting with the CR at `p` (CR LF is one).
  std::int64_t handleCR(std::int64_t p);
  // Steps over the LF at `p`.
  std::int64_t handleLF(std::int64_t p) {
    SCRAPER_ASSERT(buf_[p] == '\n', "");
    ++currentLine_;
    const std::int64_t r = fillBaseLexer(p);
    lineBegin_ = r;
    return r;
  }
  // The column of `p`: its distance from the start of the current line.
  std::int64_t getColNumber(std::int64_t p) const;
  // Closes the input stream.
  void close();

  // True when `p` is the end marker of exhausted input (a NUL elsewhere is data).
  bool atEnd(std::int64_t p) const { return p == sentinel_ && inputExhausted_; }
  // The offset in the whole input of window index `p`.
  std::int64_t absolutePos(std::int64_t p) const { return windowStart_ + p; }

  std::int64_t readPos() const { return readPos_; }
  std::int64_t currentLine() const { return currentLine_; }
  std::int64_t sentinel() const { return sentinel_; }
  std::int64_t lineBegin() const { return lineBegin_; }
  // The window; its size is the buffer capacity.
  std::string_view window() const { return buf_; }

 protected:
  // Called before a refill moves the window, while every index into it is
  // still valid: a reader that holds views into the window copies them out.
  virtual void beforeRefill() {}
  void fillBuffer();
  // fillBaseLexer at the sentinel (asserted not past it): the refill.
  std::int64_t refillAt(std::int64_t p);
  bool isRefill(char c) const { return refillChars_[static_cast<unsigned char>(c)]; }

  std::int64_t readPos_ = 0;
  std::string buf_;
  ByteStream* input_ = nullptr;
  std::int64_t currentLine_ = 0;
  std::int64_t sentinel_ = 0;
  std::int64_t lineBegin_ = 0;
  // Sum of the positions at which refills took place (one less per refill
  // than the bytes dropped; `windowStart_` is the exact offset).
  std::int64_t bufferOrigin_ = 0;
  RefillChars refillChars_{};

 private:
  std::int64_t windowStart_ = 0;
  bool inputExhausted_ = false;
};

}  // namespace scraper
