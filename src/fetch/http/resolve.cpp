// Reference resolution (RFC 3986, section 5.2): a base address and a
// reference in, the target address out. Strict resolution: a reference
// with a scheme is absolute. Dot segments are removed from merged and
// absolute paths; the reference's fragment is kept. Both texts are read by
// `splitAddress`, so a reference has a scheme exactly when a typed address
// would, and nothing but the path is rewritten.
#include "scraper/fetch/uri.h"

namespace scraper {

namespace {

// Merges a relative path with the base's path (section 5.2.3).
std::string mergePaths(std::string_view baseText, const AddressRanges& base,
                       std::string_view path) {
  std::string_view basePath = base.path.of(baseText);
  if (base.hasAuthority && basePath.empty()) return "/" + std::string(path);
  std::size_t slash = basePath.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  std::string merged(basePath.substr(0, slash + 1));
  merged += path;
  return merged;
}

// The text from `range`'s end to the end of `text`: after a path, the
// query and the fragment with their "?" and "#".
std::string_view after(std::string_view text, const TextRange& range) {
  return text.substr(range.offset + range.length);
}

}  // namespace

std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      if (input == "/..") {
        input = "/";
      } else {
        input.remove_prefix(3);
      }
      std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      std::size_t next = input.find('/', 1);
      std::string_view segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::string resolveReference(std::string_view baseText, std::string_view referenceText) {
  // Both are split by the address splitter; a text is recomposed from the
  // pieces it keeps, so nothing in them is changed but the path.
  AddressRanges base = splitAddress(baseText);
  AddressRanges ref = splitAddress(referenceText);
  std::string_view refPath = ref.path.of(referenceText);
  std::string target;
  if (ref.hasScheme || ref.hasAuthority) {
    // Absolute, or network-path: the base gives at most its scheme.
    if (!ref.hasScheme && base.hasScheme) {
      target = base.scheme.of(baseText);
      target += ':';
    }
    target += referenceText.substr(0, ref.path.offset);
    target += removeDotSegments(refPath);
    target += after(referenceText, ref.path);
    return target;
  }
  // Relative: the base's scheme and authority, then the merged path.
  std::string_view fragment =
      ref.hasAnchor ? referenceText.substr(ref.anchor.offset - 1) : std::string_view{};
  if (refPath.empty()) {
    target = baseText.substr(0, base.path.offset + base.path.length);
    if (ref.hasQuery) {
      target += referenceText.substr(ref.query.offset - 1, ref.query.length + 1);
    } else if (base.hasQuery) {
      target += baseText.substr(base.query.offset - 1, base.query.length + 1);
    }
    target += fragment;
    return target;
  }
  target = baseText.substr(0, base.path.offset);
  target += removeDotSegments(refPath.starts_with('/') ? std::string(refPath)
                                                       : mergePaths(baseText, base, refPath));
  target += after(referenceText, ref.path);
  return target;
}

}  // namespace scraper
