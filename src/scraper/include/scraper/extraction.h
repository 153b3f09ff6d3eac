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
// Contexts are searched for below `root`, and with fsSelfAndDescendants in
// `root` itself too, unless it is the wrapper that holds a page's top-level
// nodes, which is no element of the page.
void getEntryFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root,
                      FindScope contextScope = FindScope::fsDescendants);

// The same walk, printing in place of the report the value of the
// descriptor's attribute for every found element that carries it, one line
// each, with every control byte escaped (KeptControls::kcNone).
void getValuesFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root,
                       FindScope contextScope = FindScope::fsDescendants);

}  // namespace scraper
