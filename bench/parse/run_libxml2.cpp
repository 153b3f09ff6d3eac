// The parser comparison's runner for libxml2's HTML parser: htmlReadMemory
// with recovery and the options of parse_bench. Usage and report:
// run_passes.h.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "run_passes.h"

namespace {

// Follows each sibling chain in the inner loop and stacks only the first child of a node: a list
// with three items costs one push, not three. Attributes hang off a separate list and are not
// counted.
std::uint64_t countNodes(const xmlNode* node) {
  std::uint64_t nodes = 0;
  std::vector<const xmlNode*> open{node};
  while (!open.empty()) {
    const xmlNode* n = open.back();
    open.pop_back();
    for (; n != nullptr; n = n->next) {
      ++nodes;
      if (n->children != nullptr) open.push_back(n->children);
    }
  }
  return nodes;
}

class Libxml2 : public scraper::bench::PassParser {
 public:
  void prepare(std::size_t pages) override { docs_.reserve(pages); }
  void parse(std::string_view page) override {
    constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                             HTML_PARSE_NONET | HTML_PARSE_COMPACT;
    // The length parameter is an int, so a page must be smaller than 2 GiB.
    docs_.push_back(
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8", kOptions));
  }
  std::uint64_t count() override {
    std::uint64_t nodes = 0;
    for (htmlDocPtr doc : docs_) {
      // A failed parse leaves a null entry, which counts as zero nodes. The cast works because
      // xmlDoc starts with the same fields as xmlNode, including children and next.
      if (doc != nullptr) nodes += countNodes(reinterpret_cast<const xmlNode*>(doc));
    }
    return nodes;
  }
  void release() override {
    // xmlFreeDoc accepts null, so failed parses need no check here.
    for (htmlDocPtr doc : docs_) xmlFreeDoc(doc);
    docs_.clear();
  }

 private:
  std::vector<htmlDocPtr> docs_;
};

}  // namespace

int main(int argc, char** argv) {
  Libxml2 parser;
  return scraper::bench::runPasses(argc, argv, "libxml2", parser);
}
