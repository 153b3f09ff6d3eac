#include "body_collector.h"

#include <algorithm>

namespace scraper {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

void BodyCollector::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
      blocks_.emplace_back();
      // The first block grows with its bytes, so small bodies stay small;
      // later ones are known to be needed whole.
      if (blocks_.size() > 1) blocks_.back().reserve(kBlockSize);
    }
    std::string& block = blocks_.back();
    std::size_t room = kBlockSize - block.size();
    std::size_t count = std::min(room, bytes.size());
    block.append(bytes.data(), count);
    bytes.remove_prefix(count);
    size_ += count;
  }
}

std::string BodyCollector::take() {
  std::string body;
  if (blocks_.size() == 1) {
    body = std::move(blocks_.front());
  } else if (!blocks_.empty()) {
    body.reserve(size_);
    for (std::string& block : blocks_) {
      body += block;
      std::string().swap(block);
    }
  }
  blocks_.clear();
  size_ = 0;
  return body;
}

}  // namespace scraper
