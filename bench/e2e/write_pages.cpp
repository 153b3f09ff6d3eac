// Writes the end-to-end benchmark's pages into the directory given as the only
// argument: docs.html (64 MiB of python3-doc HTML) and links.html (64 MiB of
// synthetic link-dense markup) from bench/make_pages, and typical.html, the
// python3-doc page closest to 100 KB.
//
// docs.html has its doctype declarations removed: in a document that starts
// with one, libxml2 (under the lxml pipeline) drops everything after the end
// tag of the first root element, so it would read only the first of the
// concatenated pages and do a fraction of the job the others do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "make_pages.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargePage = 64u << 20;
constexpr std::uintmax_t kTypicalPage = 100000;
const char* const kDocsRoot = "/usr/share/doc/python3-doc/html";

bool startsDoctype(const std::string& s, std::size_t at) {
  static constexpr char kDoctype[] = "<!doctype";
  for (std::size_t i = 0; i + 1 < sizeof kDoctype; ++i) {
    if (at + i >= s.size()) return false;
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDoctype[i]) return false;
  }
  return true;
}

std::string withoutDoctypes(const std::string& page) {
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t open = page.find('<', at);
    if (open == std::string::npos) open = page.size();
    out.append(page, at, open - at);
    if (open == page.size()) break;
    if (startsDoctype(page, open)) {
      std::size_t close = page.find('>', open);
      std::size_t end = close == std::string::npos ? page.size() : close + 1;
      at = end;
    } else {
      out += '<';
      at = open + 1;
    }
  }
  return out;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The documentation page whose size is closest to kTypicalPage; among equals
// the first path in sorted order.
fs::path typicalPage() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(kDocsRoot, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".html") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  fs::path best;
  std::uintmax_t bestDistance = UINTMAX_MAX;
  for (const fs::path& file : files) {
    std::uintmax_t size = fs::file_size(file, ec);
    if (ec) continue;
    std::uintmax_t distance = size > kTypicalPage ? size - kTypicalPage : kTypicalPage - size;
    if (distance < bestDistance) {
      best = file;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_pages DIRECTORY\n", stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  std::string docs = withoutDoctypes(scraper::bench::makeDocsPage(kLargePage, kDocsRoot));
  fs::path typical = typicalPage();
  if (docs.empty() || typical.empty()) {
    std::fprintf(stderr, "no HTML under %s (package python3-doc)\n", kDocsRoot);
    return 1;
  }
  std::error_code ec;
  fs::copy_file(typical, dir / "typical.html", fs::copy_options::overwrite_existing, ec);
  if (ec || !writeFile(dir / "docs.html", docs) ||
      !writeFile(dir / "links.html", scraper::bench::makeSyntheticPage(kLargePage))) {
    std::fprintf(stderr, "cannot write the pages into %s\n", dir.c_str());
    return 1;
  }
  std::printf("pages: docs.html, links.html, typical.html (%s)\n", typical.c_str());
  return 0;
}
