// A distinguished name's hash under the TLS library's name comparison,
// computed from the name's DER without the library.
//
// Consumes the DER of a whole Name and produces a 64-bit hash that is the
// same for any two names the library's comparison (X509_NAME_cmp) calls
// equal. The library compares names by a canonical form: per attribute, a
// value of one of the text types (UTF8String, BMPString, UniversalString,
// PrintableString, T61String, IA5String) is converted to UTF-8, white space
// trimmed at both ends and collapsed inside, ASCII lower-cased; a value of
// any other type is kept as it is; the attributes of one relative name are
// a set, so their order does not count. The hash is coarser: it drops every
// ASCII white-space character of a text value and sums the hashes of one
// relative name's attributes; names that differ only there collide, which
// costs the caller a comparison, never a match.
//
// Only the strict form is hashed: DER with shortest definite lengths, a
// Name of relative names that each hold at least one attribute, object
// identifiers in their shortest form, values of the text types with valid
// contents for their type (UTF-8 in its shortest form, whole UCS-2 and UCS-4
// characters, no surrogates, nothing beyond U+10FFFF) or NumericString. The
// library's name decoder takes every name of this form; any other is
// declined, and the caller decodes and compares it with the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scraper {

// The hash of the Name `der` (tag and length included, nothing after it),
// or nothing when it is not of the strict form.
std::optional<std::uint64_t> strictNameHash(std::string_view der);

}  // namespace scraper
