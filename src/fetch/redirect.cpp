/*
 * Resolves a reference against a base address by splitting both texts, choosing each part from one
 * or the other, and joining the result. The split parts are views into the caller's texts, so both
 * must outlive the call; only the path and the joined target are built as new strings. Relative
 * paths are merged with the base first and then rid of dot segments, because the merge can leave
 * ".." in the middle.
 */
#include "redirect.h"

#include <optional>

namespace scraper {

namespace {

// A reference split by the generic syntax, telling absent parts from empty
// ones (the distinction decides the resolution).
struct ReferenceParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeByte(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

ReferenceParts splitReference(std::string_view text) {
  ReferenceParts parts;
  // The first delimiter must be the colon: "a/b:c" stays a path, and so does "10:30.html", which
  // starts with a digit.
  std::size_t end = text.find_first_of(":/?#");
  if (end != std::string_view::npos && end > 0 && text[end] == ':' && isAlpha(text[0])) {
    bool valid = true;
    for (std::size_t i = 0; i < end; ++i) valid = valid && isSchemeByte(text[i]);
    if (valid) {
      parts.scheme = text.substr(0, end);
      text.remove_prefix(end + 1);
    }
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    std::size_t authorityEnd = text.find_first_of("/?#");
    parts.authority = text.substr(0, authorityEnd);
    text.remove_prefix(authorityEnd == std::string_view::npos ? text.size() : authorityEnd);
  }
  // The fragment is cut before the query, since a "?" after "#" belongs to the fragment: "a#b?c"
  // has no query.
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  parts.path = text;
  return parts;
}

// Merges a relative path with the base (section 5.2.3).
std::string mergePaths(const ReferenceParts& base, std::string_view path) {
  // With an authority and no path, "x" becomes "/x"; otherwise it would run into the host when
  // joined.
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  std::string merged(base.path.substr(0, slash + 1));
  merged += path;
  return merged;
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
      // Drops the last output segment with its slash: for "/a/b/../c" the output "/a/b" shrinks to
      // "/a", then takes "/c". With nothing left to drop, the output stays empty.
      std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment, so each pass consumes at least
      // one character and the loop ends.
      std::size_t next = input.find('/', 1);
      std::string_view segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::string resolveReference(std::string_view baseText, std::string_view referenceText) {
  ReferenceParts base = splitReference(baseText);
  ReferenceParts ref = splitReference(referenceText);
  std::optional<std::string_view> scheme, authority, query;
  std::string path;
  if (ref.scheme) {
    scheme = ref.scheme;
    authority = ref.authority;
    path = removeDotSegments(ref.path);
    query = ref.query;
  } else {
    scheme = base.scheme;
    if (ref.authority) {
      authority = ref.authority;
      path = removeDotSegments(ref.path);
      query = ref.query;
    } else {
      authority = base.authority;
      if (ref.path.empty()) {
        path = base.path;
        // A bare "?" is a present, empty query and replaces the base's; only an absent one
        // inherits it.
        query = ref.query ? ref.query : base.query;
      } else {
        path = removeDotSegments(ref.path.starts_with("/") ? std::string(ref.path)
                                                           : mergePaths(base, ref.path));
        query = ref.query;
      }
    }
  }
  // Recomposition (section 5.3).
  std::string target;
  if (scheme) {
    target += *scheme;
    target += ':';
  }
  if (authority) {
    target += "//";
    target += *authority;
  }
  target += path;
  if (query) {
    target += '?';
    target += *query;
  }
  // The base's fragment is never carried over.
  if (ref.fragment) {
    target += '#';
    target += *ref.fragment;
  }
  return target;
}

}  // namespace scraper
