// Where the CA certificates come from.
//
// Consumes a list of candidate locations, in order of preference, and
// produces the first one that yields certificates: a bundle file, or a
// directory handed over whole (hashed "*.0" names) or through its first
// regular file. Only the file system is asked; no environment variable is
// read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scraper {

// The program's CA locations, tried in this order.
inline constexpr std::array<std::string_view, 7> kCaLocations = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/usr/share/ssl/certs/ca-bundle.crt",
    "/etc/pki/tls/certs",
    "/data/data/com.termux/files/usr/etc/tls/cert.pem",
    "/system/etc/security/cacerts",
};

// How the TLS library is to read a chosen location.
enum class CaSourceKind : std::uint8_t { csFile, csDirectory };

struct CaSource {
  CaSourceKind kind = CaSourceKind::csFile;
  std::string path;

  bool operator==(const CaSource&) const = default;
};

// The first of `locations` that yields something, or nothing. A location
// whose name ends in ".pem" or ".crt" is a file, taken when it is a regular
// file; any other is a directory, taken as a CA directory when one of its
// regular files is named "*.0", else through its first regular file in
// byte order of the names; a directory without regular files is passed over.
// Symbolic links count as what they point to.
std::optional<CaSource> chooseCaSource(std::span<const std::string_view> locations);

}  // namespace scraper
