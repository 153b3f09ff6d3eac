// page_report: what the program prints for pages, without the network, so
// that builds for different machines can be compared byte for byte.
//
//   page_report FILE...                 the pages in the files
//   page_report --generate FIRST COUNT  COUNT generated pages, seeds FIRST on
//
// For each page it writes a line "page <name> <bytes>", then the descriptor
// list line and the extraction run's report exactly as the program prints
// them after fetching the page, then the text form of the whole tree.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "generated_page.h"
#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/xmltree.h"

namespace {

using namespace scraper;

class StdoutLineWriter final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
      std::perror("page_report: standard output");
      std::exit(1);
    }
  }
};

void report(LineWriter& out, std::string_view name, std::string_view page) {
  echoBinSafe(out, {"page ", name, " ", std::to_string(page.size())});
  XmlNode root = parseHtml(page);
  Entry entry;
  for (Descriptor& d : compiledInDescriptors()) add(entry.desc, std::move(d));
  echoBinSafe(out, {toString(entry)});
  getEntryFromHtml(out, entry, root);
  echoBinSafe(out, {toString(root)});
}

int usage() {
  std::fputs("usage: page_report FILE... | page_report --generate FIRST COUNT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  StdoutLineWriter out;
  if (argc == 4 && std::string_view(argv[1]) == "--generate") {
    const unsigned long first = std::strtoul(argv[2], nullptr, 10);
    const unsigned long count = std::strtoul(argv[3], nullptr, 10);
    for (unsigned long seed = first; seed < first + count; ++seed) {
      report(out, "seed-" + std::to_string(seed),
             scraper::testing::generatedPage(static_cast<std::uint32_t>(seed)));
    }
    return 0;
  }
  if (argc < 2 || std::string_view(argv[1]).starts_with("--")) return usage();
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "page_report: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    report(out, argv[i], page);
  }
  std::fflush(stdout);
  return 0;
}
