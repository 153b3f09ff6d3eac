/*
 * Manages the element index's storage: key and place arrays that grow together, and the segment
 * bases that places are offsets from.
 */
#include "element_index.h"

#include <cstring>
#include <utility>

namespace scraper {

void ElementIndex::invalidate() {
  valid_ = false;
  keys_.reset();
  places_.reset();
  count_ = 0;
  capacity_ = 0;
  segments_.clear();
  segments_.shrink_to_fit();
  base_ = nullptr;
}

void ElementIndex::startSegment(const char* at) {
  // Places number segments in the bits above the offset.
  if (segments_.size() == (std::size_t{1} << (32 - kOffsetBits))) {
    // With 18 offset bits, 14 remain for the number: 16384 segments at most. `add` rechecks
    // `valid_` after this.
    invalidate();
    return;
  }
  base_ = at;
  segmentBits_ = static_cast<std::uint32_t>(segments_.size()) << kOffsetBits;
  segments_.push_back(at);
}

void ElementIndex::grow() {
  const std::size_t capacity = capacity_ == 0 ? 1024 : 2 * capacity_;
  // Left uninitialised, since `add` writes each entry past `count_` before counting it.
  auto keys = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  auto places = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
  if (count_ > 0) {
    std::memcpy(keys.get(), keys_.get(), count_);
    std::memcpy(places.get(), places_.get(), count_ * sizeof(std::uint32_t));
  }
  keys_ = std::move(keys);
  places_ = std::move(places);
  capacity_ = capacity;
}

}  // namespace scraper
