// Not part of the API (our own libraries' seam, may change): the memory
// behind a tree, for the benchmarks' figures.
#pragma once

#include <cstddef>

#include "scraper/tree/xmltree.h"

namespace scraper {

// Bytes taken from the system by the storage of the node's tree (its whole
// arena group); 0 for the absent node.
std::size_t bytesReserved(const XmlNode& n);

}  // namespace scraper
