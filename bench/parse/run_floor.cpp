// The parser comparison's floor: counts the '<' bytes of each page with
// memchr, the least any markup reader must do. Usage and report:
// run_passes.h (its nodes are the '<' bytes counted).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "run_passes.h"

namespace {

class Floor : public scraper::bench::PassParser {
 public:
  void parse(std::string_view page) override {
    const char* at = page.data();
    const char* end = at + page.size();
    while (at < end) {
      const void* found = std::memchr(at, '<', static_cast<std::size_t>(end - at));
      if (found == nullptr) break;
      ++opens_;
      at = static_cast<const char*>(found) + 1;
    }
  }
  std::uint64_t count() override { return opens_; }
  void release() override { opens_ = 0; }

 private:
  std::uint64_t opens_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Floor parser;
  return scraper::bench::runPasses(argc, argv, "floor", parser);
}
