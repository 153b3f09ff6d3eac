// Address splitting and reference resolution.
//
// Splits an address into scheme, user name, password, host, port, path,
// query and fragment, without decoding or changing the case of anything.
// The rule is this library's own, close to the generic URI syntax but not
// it: the scheme is the leading run of ASCII letters, digits, "+", "-" and
// "." when a ":" follows it, so "127.0.0.1:8089/x" has the scheme
// "127.0.0.1" (and the path "8089/x") and "localhost:8080" the scheme
// "localhost"; a text that starts with "/" but not "//" has no scheme; for
// "mailto" the path is read as user name and host. Splitting never fails;
// what an address lacks stays empty.
//
// The client fetches a scheme of "https" (any letter case) over TLS and
// every other non-empty scheme, "ftp" or "127.0.0.1" alike, as plain HTTP;
// an empty scheme is refused with ValueError "No uri scheme supplied.".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scraper {

// An address split into its parts.
struct AddressParts {
  std::string scheme;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string path;
  std::string query;
  std::string anchor;
  bool opaque = false;  // no "//" after the scheme
  bool isIpv6 = false;  // the host was written in square brackets
};

// Where each part lies in the address text: offset and length.
struct TextRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string_view of(std::string_view text) const { return text.substr(offset, length); }
};

// The parts' positions, and which of them the text holds at all: an empty
// query after "?" is there, one without "?" is absent. Redirect targets are
// resolved on this difference.
struct AddressRanges {
  TextRange scheme, username, password, hostname, port, path, query, anchor;
  bool opaque = false;
  bool isIpv6 = false;
  bool hasScheme = false;     // a scheme run followed by ":"
  bool hasAuthority = false;  // "//" after the scheme, or at the start
  bool hasQuery = false;      // a "?" before any "#"
  bool hasAnchor = false;     // a "#"
};

// The positions of the parts of `address`; the one address splitter, used
// for typed addresses and Location values alike. `parseUri` copies these
// parts out; use this form to know whether a part is there at all.
AddressRanges splitAddress(std::string_view address);

// The parts of `address`, copied out.
AddressParts parseUri(std::string_view address);

// The address that `reference` names when read relative to `base` (RFC
// 3986, section 5.2, strict): a reference with a scheme stands alone; one
// that starts with "//" takes the base's scheme; any other takes the
// base's scheme and authority, and its path is merged with the base's
// and rid of "." and ".." segments. Both texts are split by `splitAddress`
// (so "10:30.html" has a scheme and stays as it is); nothing is decoded
// or encoded. Never fails. The client resolves every redirect Location
// this way, against the address it asked for.
std::string resolveReference(std::string_view base, std::string_view reference);

// `path` with its "." and ".." segments removed (RFC 3986, section 5.2.4).
std::string removeDotSegments(std::string_view path);

// `address` with a non-empty password replaced by "***"; every other byte
// stays as it is.
std::string maskPassword(std::string_view address);

}  // namespace scraper
