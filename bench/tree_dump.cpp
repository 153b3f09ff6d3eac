// tree_dump: everything the reader makes of a page, as text, so that two
// builds of the reader can be compared byte for byte.
//
//   tree_dump FILE...       the pages in the files
//   tree_dump --docs SIZE   the python3-doc page of parse_bench, SIZE bytes
//   tree_dump --links SIZE  the synthetic page of parse_bench, SIZE bytes
//
// For each page: a line "page <name> <bytes>", the message list, one line a
// message, then the tree in pre-order, one line a node: its depth, kind and
// client integer, an element's tag and each attribute with its slot index
// (in slot order), a text's bytes escaped so that the line stays one line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "make_pages.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace {

using namespace scraper;

std::string out;

void flushOut() {
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
    std::perror("tree_dump: standard output");
    std::exit(1);
  }
  out.clear();
}

void escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\') {
      out += '\\';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

void node(const XmlNode& n, int depth) {
  out += std::to_string(depth);
  out += ' ';
  out += toString(kind(n));
  out += ' ';
  out += std::to_string(clientData(n));
  if (kind(n) == NodeKind::xnElement) {
    out += ' ';
    escaped(tag(n));
    const StringTable t = attrs(n);
    if (t) {
      out += " {" + std::to_string(capacity(t)) + "}";
      forEachEntry(t, [&](std::string_view k, std::string_view v) {
        out += " [" + std::to_string(slotOf(t, k)) + "] ";
        escaped(k);
        out += '=';
        escaped(v);
      });
    }
    out += '\n';
    for (std::int64_t i = 0; i < len(n); ++i) node(n[i], depth + 1);
  } else {
    out += ' ';
    escaped(text(n));
    out += '\n';
  }
  if (out.size() > (1u << 20)) flushOut();
}

void dump(std::string_view name, std::string_view page) {
  out += "page " + std::string(name) + " " + std::to_string(page.size()) + "\n";
  StringStream stream(page);
  std::vector<std::string> messages;
  XmlNode root = parseHtml(stream, "unknown_html_doc", messages);
  for (const std::string& m : messages) {
    out += "message ";
    escaped(m);
    out += '\n';
  }
  node(root, 0);
  flushOut();
}

int usage() {
  std::fputs("usage: tree_dump FILE... | tree_dump --docs SIZE | tree_dump --links SIZE\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view first = argv[1];
  if (first == "--docs" || first == "--links") {
    if (argc != 3) return usage();
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::string page = first == "--docs" ? bench::makeDocsPage(size)
                                         : bench::makeSyntheticPage(size);
    if (page.empty()) {
      std::fputs("tree_dump: no python3-doc HTML\n", stderr);
      return 1;
    }
    // Both makers may write past `size`: the prefix alone.
    if (page.size() > size) page.resize(size);
    dump(first.substr(2), page);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tree_dump: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    dump(argv[i], page);
  }
  return 0;
}
