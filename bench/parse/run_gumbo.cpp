// The parser comparison's runner for Gumbo: gumbo_parse_with_options with
// the default options. Usage and report: run_passes.h.
#include <gumbo.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "run_passes.h"

namespace {

// Walks the tree with its own stack instead of recursion, so deeply nested markup cannot exhaust
// the call stack. The document node itself is counted too.
std::uint64_t countNodes(const GumboNode* root) {
  std::uint64_t nodes = 0;
  std::vector<const GumboNode*> open{root};
  while (!open.empty()) {
    const GumboNode* n = open.back();
    open.pop_back();
    ++nodes;
    const GumboVector* children = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) children = &n->v.document.children;
    // Children sit in different union members for documents and for elements or templates. Text,
    // comments and the like have no child vector, so for them the pointer stays null and v is not
    // read.
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE)
      children = &n->v.element.children;
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i)
      open.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  return nodes;
}

class Gumbo : public scraper::bench::PassParser {
 public:
  // Reserving here keeps the vector from growing inside the timed parse calls.
  void prepare(std::size_t pages) override { outputs_.reserve(pages); }
  void parse(std::string_view page) override {
    // The tree keeps pointers into the page's bytes, so the page must outlive the output.
    outputs_.push_back(gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size()));
  }
  std::uint64_t count() override {
    std::uint64_t nodes = 0;
    for (GumboOutput* out : outputs_) nodes += countNodes(out->document);
    return nodes;
  }
  void release() override {
    for (GumboOutput* out : outputs_) gumbo_destroy_output(&kGumboDefaultOptions, out);
    outputs_.clear();
  }

 private:
  std::vector<GumboOutput*> outputs_;
};

}  // namespace

int main(int argc, char** argv) {
  Gumbo parser;
  return scraper::bench::runPasses(argc, argv, "gumbo", parser);
}
