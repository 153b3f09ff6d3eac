// list_hrefs FILE
//
// Reads the HTML page in FILE and prints the href of every element that has
// one (links, stylesheets, areas, ...), one a line, in document order.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "scraper/html.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: list_hrefs FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "list_hrefs: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  // A walk in document order with a stack of its own, so that a deeply
  // nested page needs no deep recursion: each entry is an element and the
  // index of its next child to visit.
  std::vector<std::pair<scraper::XmlNode, std::int64_t>> open;
  const scraper::XmlNode root = scraper::parseHtml(page);
  if (root && scraper::kind(root) == scraper::NodeKind::xnElement) open.emplace_back(root, 0);
  while (!open.empty()) {
    auto& [element, next] = open.back();
    if (next == 0) {
      if (const auto href = scraper::getValue(scraper::attrs(element), "href")) {
        std::cout << *href << "\n";
      }
    }
    if (next == scraper::len(element)) {
      open.pop_back();
      continue;
    }
    const scraper::XmlNode child = element[next++];
    if (scraper::kind(child) == scraper::NodeKind::xnElement) open.emplace_back(child, 0);
  }
  return 0;
}
