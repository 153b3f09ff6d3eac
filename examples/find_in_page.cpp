// find_in_page FILE CONTEXT ELEMENT [ATTRIBUTE]
//
// Reads the HTML page in FILE and prints what the descriptor
// (CONTEXT, ELEMENT, ATTRIBUTE) finds in it: every ELEMENT inside a CONTEXT
// element, in its text form, and for each one that has ATTRIBUTE a line
// "ATTRIBUTE: value".
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "scraper/html.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: find_in_page FILE CONTEXT ELEMENT [ATTRIBUTE]\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "find_in_page: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string_view attribute = argc == 5 ? argv[4] : "";

  const scraper::XmlNode root = scraper::parseHtml(page);
  for (const scraper::XmlNode& context : scraper::findAll(root, argv[2])) {
    for (const scraper::XmlNode& found : scraper::findAll(context, argv[3])) {
      std::cout << scraper::toString(found) << "\n";
      if (attribute.empty()) continue;
      if (const auto value = scraper::getValue(scraper::attrs(found), attribute)) {
        std::cout << attribute << ": " << *value << "\n";
      }
    }
  }
  return 0;
}
