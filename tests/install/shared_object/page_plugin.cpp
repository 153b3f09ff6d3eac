// A shared object built on the installed scraper libraries, which
// plugin_host loads with dlopen: it reads pages, and lets the error the
// reader raises for a page nested too deeply reach its caller. It is built
// with hidden visibility, so its two entry points are exported by name.
#include <cstddef>
#include <string>
#include <string_view>

#include "scraper/html/tree_builder.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Appends the href of every a element of `page` to `out`, one a line.
PLUGIN_EXPORT void pagePluginHrefs(std::string_view page, std::string& out) {
  for (const scraper::XmlNode& link : scraper::findAll(scraper::parseHtml(page), "a")) {
    if (const auto href = scraper::getValue(scraper::attrs(link), "href")) {
      out.append(*href).append("\n");
    }
  }
}

// Reads `page` inside 5,000 nested div elements, past the reader's depth
// limit: the CallDepthError it raises passes to the caller.
PLUGIN_EXPORT void pagePluginRaise(std::string_view page) {
  constexpr std::size_t kDepth = 5000;
  std::string deep;
  for (std::size_t i = 0; i < kDepth; ++i) deep += "<div>";
  deep.append(page);
  scraper::parseHtml(deep);
}
