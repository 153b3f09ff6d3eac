// The extraction run: every descriptor of an entry against a page tree.
//
// For each descriptor it prints a header line, then every element found by
// name inside every context element, in the tree's text form, with a
// "found key: " line when the element carries the descriptor's attribute.
#pragma once

#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

// Runs every descriptor of `entry` against the tree at `root`, printing one
// `echoBinSafe` line per result line to `out`. Changes neither argument.
void getEntryFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root);

}  // namespace scraper
