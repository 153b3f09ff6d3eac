// Pages for the parse benchmark.
//
// `makeSyntheticPage` writes a link-dense page from a fixed seed: nested div
// blocks holding headings, paragraphs, lists and links with two to five
// attributes of realistic length. `makeDocsPage` concatenates Debian's
// python3-doc HTML files (sorted by path, repeated if needed), as
// make_pages.sh does.
#pragma once

#include <cstddef>
#include <string>

namespace scraper::bench {

// A synthetic page of at least `size` bytes; the same bytes on every run.
std::string makeSyntheticPage(std::size_t size);

// At least `size` bytes of the HTML under `root`, or empty when there is none.
std::string makeDocsPage(std::size_t size,
                         const std::string& root = "/usr/share/doc/python3-doc/html");

}  // namespace scraper::bench
