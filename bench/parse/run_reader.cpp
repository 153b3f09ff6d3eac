// The parser comparison's runner for this reader: parseHtml of each page
// through the public html library, the trees kept until the pass ends.
// Usage and report: run_passes.h. It uses only what older builds of the
// library have too (tree_builder.h, len and the child index), so that
// build_reader.sh can build it against them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "run_passes.h"
#include "scraper/html/tree_builder.h"

namespace {

class Reader : public scraper::bench::PassParser {
 public:
  void prepare(std::size_t pages) override { trees_.reserve(pages); }
  void parse(std::string_view page) override { trees_.push_back(scraper::parseHtml(page)); }
  std::uint64_t count() override {
    std::uint64_t nodes = 0;
    std::vector<scraper::XmlNode> open(trees_.begin(), trees_.end());
    while (!open.empty()) {
      scraper::XmlNode node = std::move(open.back());
      open.pop_back();
      ++nodes;
      for (std::int64_t i = 0, n = scraper::len(node); i < n; ++i) open.push_back(node[i]);
    }
    return nodes;
  }
  void release() override { trees_.clear(); }

 private:
  std::vector<scraper::XmlNode> trees_;
};

}  // namespace

int main(int argc, char** argv) {
  Reader reader;
  return scraper::bench::runPasses(argc, argv, "reader", reader);
}
