// A strict reading of a certificate's DER shape, without the TLS library.
//
// Consumes the DER bytes of a certificate and produces its issuer's and its
// subject's name bytes, when every part has the one strict form this reader
// knows: definite minimal lengths, a version 1 to 3, a positive serial
// number, algorithm identifiers with no parameters, a NULL or an object
// identifier, times of the fixed UTC or generalized form, bit strings with
// no unused bits, no unique identifiers, extensions with their critical flag
// absent or true. Everything it takes the library's certificate decoder
// takes too (it is stricter at every step), except the names, which the
// caller decodes; anything else is declined, and the caller asks the
// library's decoder.
#pragma once

#include <cstddef>
#include <string_view>

namespace scraper {

struct CertificateNames {
  std::string_view issuer;   // the whole Name, tag and length included
  std::string_view subject;
};

// True, with the names, when `der` starts with a certificate of the strict
// form (bytes after it are left alone, as the library leaves them).
bool readStrictCertificate(std::string_view der, CertificateNames& names);

}  // namespace scraper
