/*
 * Builds two kinds of large HTML page in memory, each as one string. The synthetic page grows from
 * nested blocks of headings, paragraphs and links, drawn from one random engine that the helpers
 * pass on by reference. Because they share that engine, adding or dropping a draw anywhere alters
 * what is drawn after it. The other page joins the HTML files found under a directory, going round
 * the list again until it is long enough.
 */
#include "make_pages.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

namespace scraper::bench {

namespace {

constexpr std::string_view kWords[] = {
    "data",    "parser", "network", "stream", "module",  "request", "buffer", "element",
    "release", "server", "client",  "thread", "history", "library", "socket", "version",
    "the",     "of",     "and",     "with",   "for",     "from",    "into",   "about",
};
constexpr std::string_view kClasses[] = {
    "nav-link",        "btn btn-primary",
    "card-title",      "menu-item active",
    "external",        "footer-link text-muted",
    "breadcrumb-item", "list-group-item list-group-item-action",
};
constexpr std::string_view kRels[] = {"nofollow", "noopener noreferrer", "external", "next"};

// Draws from the engine without a standard distribution, whose results
// differ between library versions.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  // `n` must not be zero. The result lies in 0 to n - 1: a raw draw of 23 with n = 5 gives 3.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937 engine_;
};

void words(std::string& out, Draw& d, int count) {
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += d.pick(kWords);
  }
}

void link(std::string& out, Draw& d) {
  out += "<a href=\"https://www.example.org/";
  words(out, d, 1);
  out += '/';
  words(out, d, 1);
  out += "/page-" + std::to_string(d.below(100000)) +
         ".html?ref=list&amp;id=" + std::to_string(d.below(1000000)) + "\"";
  // `extra` is a level, not a set of flags: 3 adds class, title and rel, but no data-track-id.
  const std::uint32_t extra = 1 + d.below(4);  // two to five attributes with href
  if (extra >= 1) out += " class=\"" + std::string(d.pick(kClasses)) + "\"";
  if (extra >= 2) {
    out += " title=\"";
    words(out, d, 3 + static_cast<int>(d.below(5)));
    out += "\"";
  }
  if (extra >= 3) out += " rel=\"" + std::string(d.pick(kRels)) + "\"";
  if (extra >= 4) out += " data-track-id='item-" + std::to_string(d.below(100000)) + "'";
  out += '>';
  words(out, d, 1 + static_cast<int>(d.below(4)));
  out += "</a>";
}

void block(std::string& out, Draw& d, int depth) {
  out += "<div class=\"" + std::string(d.pick(kClasses)) + "\" id=\"b" +
         std::to_string(d.below(1000000)) + "\">\n";
  out += "<h" + std::to_string(2 + depth) + ">";
  words(out, d, 2 + static_cast<int>(d.below(4)));
  out += "</h" + std::to_string(2 + depth) + ">\n<p>";
  words(out, d, 8 + static_cast<int>(d.below(20)));
  out += ' ';
  link(out, d);
  out += " &mdash; ";
  words(out, d, 4 + static_cast<int>(d.below(10)));
  out += ".</p>\n<ul>\n";
  const std::uint32_t items = 3 + d.below(6);
  for (std::uint32_t i = 0; i < items; ++i) {
    out += "  <li>";
    link(out, d);
    out += "</li>\n";
  }
  out += "</ul>\n";
  // Two times out of three a block holds another, down to depth 3, so headings go no deeper than
  // h5 and the recursion ends after four levels.
  if (depth < 3 && d.below(3) != 0) block(out, d, depth + 1);
  out += "</div>\n";
}

}  // namespace

std::string makeSyntheticPage(std::size_t size) {
  Draw d(20240611u);
  std::string out = "<!DOCTYPE html>\n<html>\n<head><title>Links</title></head>\n<body>\n";
  // The loop tests the length only between whole blocks, so the page can run past `size`; the
  // slack leaves some room for that.
  out.reserve(size + 4096);
  while (out.size() < size) block(out, d, 0);
  out += "</body>\n</html>\n";
  return out;
}

std::string makeDocsPage(std::size_t size, const std::string& root) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".html") files.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting gives the same page for the same files.
  std::sort(files.begin(), files.end());
  std::string out;
  if (files.empty()) return out;
  out.reserve(size + (1u << 20));
  while (out.size() < size) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // Leaves the list midway once the page is long enough, but only after a whole file, so none
      // is cut short.
      if (out.size() >= size) break;
    }
  }
  return out;
}

}  // namespace scraper::bench
