// Reference resolution for redirect targets (RFC 3986, section 5.2).
//
// Takes the address of the current target and the text of a "Location"
// value and produces the address of the next target: strict resolution,
// dot segments removed from merged and absolute paths, the reference's
// fragment kept (it is never sent). Nothing is decoded or case-folded.
// Both texts are split by `splitAddress` (fetch/uri.h), so a Location has
// a scheme exactly when a typed address would.
#pragma once

#include <string>
#include <string_view>

namespace scraper {

// The address that `reference` names when read relative to `base`.
std::string resolveReference(std::string_view base, std::string_view reference);

// `path` with its "." and ".." segments removed.
std::string removeDotSegments(std::string_view path);

}  // namespace scraper
