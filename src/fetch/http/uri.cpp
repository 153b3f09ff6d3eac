/*
 * Cuts an address into parts by position, leaving each as written: nothing is decoded or checked.
 * splitAddress looks at the leading bytes to choose between a bare path, a scheme and an
 * authority, then hands the rest to two splitters that fill one AddressRanges. parseUri and
 * maskPassword both start from those ranges, which are offsets and lengths in the given text and
 * so mean nothing for another string.
 */
#include "scraper/fetch/uri.h"

#include "scraper/runtime/detail/ascii.h"

namespace scraper {

namespace {

bool isSchemeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

TextRange rangeOf(std::size_t from, std::size_t to) { return TextRange{from, to - from}; }

// Splits the authority text in [begin, end) into user name, password, host
// and port. An "@" makes everything before it the user information.
void splitAuthority(std::string_view text, std::size_t begin, std::size_t end, AddressRanges& r) {
  std::size_t hostStart = begin, hostEnd = begin;
  std::size_t portStart = end, portEnd = end;
  bool inPort = false, inBrackets = false, ipv6 = false;
  for (std::size_t i = begin; i < end; ++i) {
    char c = text[i];
    // Tested before the port case, since the first colon in "user:pw@host:80" has by then started
    // a port; the "@" takes that back and restarts the host after it.
    if (c == '@') {
      // Everything before the last "@" is user information.
      std::size_t colon = begin;
      while (colon < i && text[colon] != ':') ++colon;
      r.username = rangeOf(begin, colon);
      r.password = colon < i ? rangeOf(colon + 1, i) : TextRange{i, 0};
      hostStart = hostEnd = i + 1;
      portStart = portEnd = end;
      inPort = inBrackets = ipv6 = false;
      continue;
    }
    if (inPort) {
      portEnd = i + 1;
      continue;
    }
    // A bracket opens an IPv6 literal only before any host byte. "[::1]:80" gives hostname "::1"
    // without brackets, and the colons inside do not start a port.
    if (c == '[' && !inBrackets && hostEnd == hostStart) {
      inBrackets = ipv6 = true;
      hostStart = hostEnd = i + 1;
      continue;
    }
    if (c == ']' && inBrackets) {
      inBrackets = false;
      continue;
    }
    if (c == ':' && !inBrackets) {
      inPort = true;
      portStart = portEnd = i + 1;
      continue;
    }
    if (!inBrackets && ipv6) continue;  // bytes after "]" other than a port
    hostEnd = i + 1;
  }
  r.hostname = rangeOf(hostStart, hostEnd);
  r.port = inPort ? rangeOf(portStart, portEnd) : TextRange{end, 0};
  r.isIpv6 = ipv6;
}

// Splits path, query and fragment from `begin` to the end of `text`.
void splitPathQueryFragment(std::string_view text, std::size_t begin, AddressRanges& r) {
  std::size_t end = text.size();
  std::size_t hash = text.find('#', begin);
  std::size_t beforeHash = hash == std::string_view::npos ? end : hash;
  std::size_t question = text.find('?', begin);
  // A "?" after the "#" belongs to the fragment: "/a#b?c" has path "/a", anchor "b?c" and no
  // query.
  if (question != std::string_view::npos && question > beforeHash) question = std::string_view::npos;
  std::size_t pathEnd = question == std::string_view::npos ? beforeHash : question;
  r.path = rangeOf(begin, pathEnd);
  r.query = question == std::string_view::npos ? TextRange{pathEnd, 0}
                                               : rangeOf(question + 1, beforeHash);
  r.anchor = hash == std::string_view::npos ? TextRange{end, 0} : rangeOf(hash + 1, end);
  r.hasQuery = question != std::string_view::npos;
  r.hasAnchor = hash != std::string_view::npos;
}

}  // namespace

AddressRanges splitAddress(std::string_view text) {
  AddressRanges r;
  std::size_t at = 0;
  bool startsWithTwoSlashes = text.starts_with("//");
  if (text.starts_with("/") && !startsWithTwoSlashes) {
    splitPathQueryFragment(text, 0, r);
    return r;
  }
  if (!startsWithTwoSlashes) {
    std::size_t run = 0;
    while (run < text.size() && isSchemeByte(text[run])) ++run;
    // Without a colon right after the run there is no scheme: "a/b:c" stops at the slash and is
    // all path. "localhost:80" does have one, "localhost", and ends up opaque with path "80".
    if (run >= text.size() || text[run] != ':') {
      splitPathQueryFragment(text, 0, r);
      return r;
    }
    r.scheme = rangeOf(0, run);
    r.hasScheme = true;
    at = run + 1;
  }
  if (text.substr(at).starts_with("//")) {
    r.hasAuthority = true;
    std::size_t begin = at + 2;
    std::size_t end = text.find_first_of("/?#", begin);
    if (end == std::string_view::npos) end = text.size();
    splitAuthority(text, begin, end, r);
    at = end;
  } else {
    r.opaque = true;
    if (equalsIgnoreCase(r.scheme.of(text), "mailto")) {
      std::size_t end = text.find_first_of("?#", at);
      if (end == std::string_view::npos) end = text.size();
      splitAuthority(text, at, end, r);
      r.path = TextRange{end, 0};
      at = end;
      if (at < text.size()) {
        AddressRanges rest;
        splitPathQueryFragment(text, at, rest);
        r.query = rest.query;
        r.anchor = rest.anchor;
        r.hasQuery = rest.hasQuery;
        r.hasAnchor = rest.hasAnchor;
      }
      return r;
    }
  }
  splitPathQueryFragment(text, at, r);
  return r;
}

AddressParts parseUri(std::string_view text) {
  AddressRanges r = splitAddress(text);
  AddressParts p;
  p.scheme = r.scheme.of(text);
  p.username = r.username.of(text);
  p.password = r.password.of(text);
  p.hostname = r.hostname.of(text);
  p.port = r.port.of(text);
  p.path = r.path.of(text);
  p.query = r.query.of(text);
  p.anchor = r.anchor.of(text);
  // The hasQuery and hasAnchor flags are not carried over, so "/a?" and "/a" give the same parts
  // here; splitAddress tells them apart.
  p.opaque = r.opaque;
  p.isIpv6 = r.isIpv6;
  return p;
}

std::string maskPassword(std::string_view text) {
  AddressRanges r = splitAddress(text);
  if (r.password.length == 0) return std::string(text);
  std::string masked(text.substr(0, r.password.offset));
  masked += "***";
  masked += text.substr(r.password.offset + r.password.length);
  return masked;
}

}  // namespace scraper
