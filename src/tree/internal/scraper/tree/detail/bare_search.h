// Not part of the API (our own libraries' seam, may change): the search
// by name into bare nodes, for walks that need no handle per match.
#pragma once

#include <string_view>
#include <vector>

#include "scraper/tree/xmltree.h"

namespace scraper {

// findAll(n, name, result), appended to `result` as bare nodes, without a
// reference each: they stay valid while the caller holds `n` or another
// node of its tree.
void findAll(XmlNodeView n, std::string_view name, std::vector<const XmlNodeObj*>& result);

}  // namespace scraper
