// Address splitting.
//
// Splits an address by the generic URI syntax into scheme, user name,
// password, host, port, path, query and fragment, without decoding or
// changing the case of anything. Splitting never fails; what an address
// lacks stays empty.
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
// for typed addresses and Location values alike.
AddressRanges splitAddress(std::string_view address);

// The parts of `address`, copied out.
AddressParts parseUri(std::string_view address);

// `address` with a non-empty password replaced by "***"; every other byte
// stays as it is.
std::string maskPassword(std::string_view address);

}  // namespace scraper
