// Collects a response body as its bytes arrive.
//
// Bytes go into blocks of at most 1 MiB; only the block being filled has
// spare room. `take` joins the blocks into one string, releasing each
// block as soon as it is copied, so a body never costs much more than
// twice its size at the peak (a single string grown by doubling can cost
// three times). Nothing is reserved ahead of the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scraper {

class BodyCollector {
 public:
  void append(std::string_view bytes);
  std::size_t size() const { return size_; }
  // The collected bytes; the collector is empty afterwards.
  std::string take();

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

}  // namespace scraper
