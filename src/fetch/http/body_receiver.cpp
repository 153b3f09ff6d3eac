#include "http/body_receiver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

// A room shorter than this is lengthened before the next receive, so that
// it stays large enough to be received into directly.
constexpr std::size_t kMinRoom = std::size_t{16} << 10;

// Maps in the whole pages of [begin, end) in one call rather than one fault
// each when the bytes are first written.
void populate(char* begin, char* end) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  // Advice only: a kernel without it simply faults the pages in as usual.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace

std::span<char> BodyReceiver::room(std::size_t wanted) {
  SCRAPER_ASSERT(wanted > 0, "a room holds at least one byte");
  if (announced_ == 0 && used_ == kBodyBlockSize) {
    // A full block of a body of unknown length: the next one is needed whole.
    joined_ += used_;
    blocks_.push_back(std::move(text_));
    text_ = std::string();
    text_.reserve(kBodyBlockSize);
    used_ = 0;
  }
  std::size_t spare = text_.size() - used_;
  if (spare < wanted && spare < kMinRoom) {
    std::size_t step = std::min(wanted, kBodyRoomStep);
    if (announced_ == 0) step = std::min(step, kBodyBlockSize - used_);
    std::size_t length = used_ + step;
    if (length > text_.capacity()) reserveFor(length);
    populate(text_.data() + text_.size(), text_.data() + length);
    text_.resize(length);
    spare = step;
  }
  return {text_.data() + used_, std::min(spare, wanted)};
}

void BodyReceiver::commit(std::size_t count) {
  SCRAPER_ASSERT(count <= text_.size() - used_, "only bytes of the room are kept");
  used_ += count;
}

std::size_t BodyReceiver::capacity() const {
  std::size_t total = text_.capacity();
  for (const std::string& block : blocks_) total += block.capacity();
  return total;
}

void BodyReceiver::reserveFor(std::size_t needed) {
  std::size_t target = 0;
  if (announced_ == 0) {
    target = std::min(2 * text_.capacity(), kBodyBlockSize);
  } else {
    const std::uint64_t received = used_;
    const std::uint64_t ahead = std::min(
        received * kTrustFactor, received + std::max<std::uint64_t>(kMaxReserveAhead, received));
    const std::uint64_t trusted = std::max<std::uint64_t>(kFreeBodyReserve, ahead);
    target =
        static_cast<std::size_t>(std::min({announced_, trusted, std::uint64_t{text_.max_size()}}));
  }
  text_.reserve(std::max(target, needed));
}

std::string BodyReceiver::take() {
  text_.resize(used_);
  std::string body;
  if (blocks_.empty()) {
    body = std::move(text_);
  } else {
    body.reserve(size());
    // Each stretch is mapped in only just before its block is copied, so
    // that the body and its blocks are never both resident in full.
    for (std::string& block : blocks_) {
      populate(body.data() + body.size(), body.data() + body.size() + block.size());
      body += block;
      std::string().swap(block);
    }
    body += text_;
  }
  text_ = std::string();
  blocks_.clear();
  used_ = 0;
  joined_ = 0;
  return body;
}

}  // namespace scraper
