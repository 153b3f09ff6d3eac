#include "char_buffer.h"

#include <cstring>

#include "scraper/runtime/error.h"

namespace scraper {

std::size_t StringStream::readDataStr(char* dest, std::size_t count) {
  const std::size_t n = count < rest_.size() ? count : rest_.size();
  if (n > 0) std::memcpy(dest, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

RefillChars makeRefillChars(std::string_view bytes) {
  RefillChars set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

void CharBuffer::open(ByteStream& input, std::int64_t bufLen, const RefillChars& refillChars) {
  SCRAPER_ASSERT(bufLen > 0, "");
  input_ = &input;
  readPos_ = 0;
  bufferOrigin_ = 0;
  windowStart_ = 0;
  inputExhausted_ = false;
  refillChars_ = refillChars;
  buf_.assign(static_cast<std::size_t>(bufLen), '\0');
  sentinel_ = bufLen - 1;
  lineBegin_ = 0;
  currentLine_ = 1;
  fillBuffer();
  if (buf_.size() >= 3 && buf_[0] == '\xEF' && buf_[1] == '\xBB' && buf_[2] == '\xBF' &&
      sentinel_ >= 3) {
    readPos_ += 3;
    lineBegin_ += 3;
  }
}

void CharBuffer::fillBuffer() {
  const auto length = static_cast<std::int64_t>(buf_.size());
  SCRAPER_ASSERT(sentinel_ + 1 <= length, "");
  const std::int64_t toCopy = length - (sentinel_ + 1);
  if (toCopy > 0) std::memmove(buf_.data(), buf_.data() + sentinel_ + 1, toCopy);
  const auto room = static_cast<std::size_t>(sentinel_ + 1);
  const auto n = static_cast<std::int64_t>(input_->readDataStr(buf_.data() + toCopy, room));
  std::int64_t s = toCopy + n;
  if (n < sentinel_ + 1) {
    buf_[s] = kEndMarker;
    sentinel_ = s;
    inputExhausted_ = true;
    return;
  }
  s -= 1;
  std::int64_t searchFloor = 0;
  for (;;) {
    while (s >= searchFloor && !isRefill(buf_[s])) --s;
    if (s >= searchFloor) {
      sentinel_ = s;
      return;
    }
    // No refill character in the whole window: the run must fit, so grow.
    const auto old = static_cast<std::int64_t>(buf_.size());
    buf_.resize(2 * old, '\0');
    const auto got = static_cast<std::int64_t>(input_->readDataStr(buf_.data() + old, old));
    if (got < old) {
      buf_[old + got] = kEndMarker;
      sentinel_ = old + got;
      inputExhausted_ = true;
      return;
    }
    // The older half is known to hold no refill character.
    searchFloor = old;
    s = 2 * old - 1;
  }
}

std::int64_t CharBuffer::refillAt(std::int64_t p) {
  SCRAPER_ASSERT(p <= sentinel_, "");
  beforeRefill();
  fillBuffer();
  bufferOrigin_ += p;
  windowStart_ += p + 1;
  readPos_ = 0;
  return 0;
}

std::int64_t CharBuffer::handleCR(std::int64_t p) {
  SCRAPER_ASSERT(buf_[p] == '\r', "");
  ++currentLine_;
  std::int64_t r = fillBaseLexer(p);
  if (buf_[r] == '\n') r = fillBaseLexer(r);
  lineBegin_ = r;
  return r;
}

std::int64_t CharBuffer::getColNumber(std::int64_t p) const {
  return p >= lineBegin_ ? p - lineBegin_ : lineBegin_ - p;
}

void CharBuffer::close() {
  if (input_ != nullptr) input_->close();
}

}  // namespace scraper
