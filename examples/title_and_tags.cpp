// title_and_tags FILE
//
// Reads the HTML page in FILE and prints the text of its first title
// element, then every element name of the page with the number of its
// elements, one "name count" line per name in byte order.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "scraper/html.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: title_and_tags FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "title_and_tags: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  try {
    const scraper::XmlNode root = scraper::parseHtml(page);
    // The root itself may be the title; textContent joins its text children.
    const auto titles = scraper::findAll(root, "title", scraper::FindScope::fsSelfAndDescendants);
    std::cout << "title: " << (titles.empty() ? "" : scraper::textContent(titles[0])) << "\n";

    // Every element below the root, the reader's wrapper left out; an
    // explicit stack, so any depth of page works.
    std::map<std::string, long> counts;
    std::vector<scraper::XmlNode> pending{root};
    while (!pending.empty()) {
      const scraper::XmlNode node = pending.back();
      pending.pop_back();
      if (scraper::kind(node) != scraper::NodeKind::xnElement) continue;
      if (!scraper::isDocumentRoot(node)) ++counts[std::string(scraper::tag(node))];
      for (const scraper::XmlNode& child : scraper::children(node)) pending.push_back(child);
    }
    for (const auto& [name, count] : counts) std::cout << name << " " << count << "\n";
  } catch (const scraper::Error& e) {
    // For example a page nested deeper than the call-depth limit.
    std::cerr << "title_and_tags: " << e.kindName() << ": " << e.message() << "\n";
    return 1;
  }
  return 0;
}
