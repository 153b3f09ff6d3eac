// A shared object built on the installed scraper libraries, which
// plugin_host loads with dlopen: it reads pages and raises a scraper error
// that its caller catches.
#include <cstddef>
#include <string>
#include <string_view>

#include "scraper/html/tree_builder.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

// Appends the href of every a element of `page` to `out`, one a line.
extern "C" void pagePluginHrefs(std::string_view page, std::string& out) {
  for (const scraper::XmlNode& link : scraper::findAll(scraper::parseHtml(page), "a")) {
    if (const auto href = scraper::getValue(scraper::attrs(link), "href")) {
      out.append(*href).append("\n");
    }
  }
}

// Reads `page` and raises a ValueError that names how many a elements it has.
extern "C" void pagePluginRaise(std::string_view page) {
  const std::size_t links = scraper::findAll(scraper::parseHtml(page), "a").size();
  scraper::raise(scraper::ErrorKind::ekValueError,
                 "raised in the shared object after reading " + std::to_string(links) + " links");
}
