#include "char_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

std::size_t StringStream::readDataStr(char* dest, std::size_t count) {
  const std::size_t n = count < rest_.size() ? count : rest_.size();
  if (n > 0) std::memcpy(dest, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

namespace {

// Pages are handed back in steps of at least this many read bytes: one
// system call per 32 refills, and at most this much of the read text still
// resident next to the tree when the parse ends.
constexpr std::size_t kReleaseStep = std::size_t{256} << 10;

}  // namespace

std::size_t ConsumingStringStream::readDataStr(char* dest, std::size_t count) {
  const std::size_t left = text_.size() - readPos_;
  const std::size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(dest, text_.data() + readPos_, n);
  readPos_ += n;
  if (readPos_ - releasedAt_ >= kReleaseStep) releaseRead();
  return n;
}

void ConsumingStringStream::releaseRead() {
  // Only whole pages strictly inside the text's bytes that were read: the
  // allocator's own bookkeeping before the text and whatever follows it
  // stay untouched. A released page reads as zeros, and nothing reads it
  // again before the string is freed.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t done = (begin + releasedAt_) & ~(page - 1);  // the last release's end
  const std::uintptr_t from = done > first ? done : first;
  const std::uintptr_t to = (begin + readPos_) & ~(page - 1);
  if (to > from) {
    // Advice only: where it is refused the pages simply stay until close.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }
  releasedAt_ = readPos_;
}

void ConsumingStringStream::close() {
  std::string().swap(text_);
  readPos_ = 0;
  releasedAt_ = 0;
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
