/*
 * Walks a certificate's DER from the outer SEQUENCE inward and declines at the first part that
 * departs from the expected form. The read helpers take the next element off the reader they are
 * given, so the order of calls is the order of the fields. A nested element gets a reader of its
 * own, which must end up empty so that no extra element passes. The names are views into the
 * caller's bytes, and a declined certificate may leave them partly set.
 */
#include "trust/certificate_shape.h"

#include "trust/der_reader.h"

namespace scraper {

namespace {

constexpr unsigned char kVersionTag = 0xA0;
constexpr unsigned char kExtensionsTag = 0xA3;

unsigned char byteAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

bool readObject(DerReader& in) {
  std::string_view id;
  return readObjectIdentifier(in, id);
}

bool readAlgorithm(DerReader& in) {
  DerReader algorithm;
  if (!in.read(kSequence, algorithm) || !readObject(algorithm)) return false;
  if (algorithm.next(kNull)) {
    std::string_view nothing;
    if (!algorithm.read(kNull, nothing) || !nothing.empty()) return false;
  } else if (algorithm.next(kObject)) {
    if (!readObject(algorithm)) return false;
  }
  return algorithm.empty();
}

// A positive integer in its shortest form.
bool readPositiveInteger(DerReader& in, std::string_view& value) {
  // A set top bit in the first byte means a negative number.
  if (!in.read(kInteger, value) || value.empty() || (byteAt(value, 0) & 0x80) != 0) return false;
  // A leading zero byte is accepted only when the next byte needs it to stay positive: 00 80 (128)
  // passes, 00 7F is declined because 7F alone says the same.
  return value.size() == 1 || byteAt(value, 0) != 0 || (byteAt(value, 1) & 0x80) != 0;
}

bool readBitsWithoutUnused(DerReader& in) {
  std::string_view bits;
  // The first content byte of a BIT STRING counts the unused bits at its end, so even an empty bit
  // string has one byte.
  return in.read(kBitString, bits) && !bits.empty() && byteAt(bits, 0) == 0;
}

bool readTime(DerReader& in) {
  std::string_view text;
  std::size_t digits = 0;
  if (in.next(kUtcTime)) {
    // Two-digit year through seconds is 12 digits, then Z; the generalized form has a four-digit
    // year, hence 14.
    if (!in.read(kUtcTime, text) || text.size() != 13) return false;
    digits = 12;
  } else {
    if (!in.read(kGeneralizedTime, text) || text.size() != 15) return false;
    digits = 14;
  }
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return text[digits] == 'Z';
}

bool readExtensions(DerReader& in) {
  DerReader wrapper;
  DerReader list;
  if (!in.read(kExtensionsTag, wrapper) || !wrapper.read(kSequence, list) || !wrapper.empty() ||
      list.empty()) {
    return false;
  }
  while (!list.empty()) {
    DerReader extension;
    if (!list.read(kSequence, extension) || !readObject(extension)) return false;
    if (extension.next(kBoolean)) {
      std::string_view critical;
      // DER writes true as FF only, and leaves out a false flag because it is the default.
      if (!extension.read(kBoolean, critical) || critical.size() != 1 || byteAt(critical, 0) != 0xFF)
        return false;
    }
    std::string_view value;
    if (!extension.read(kOctetString, value) || !extension.empty()) return false;
  }
  return true;
}

bool readTbs(DerReader& tbs, CertificateNames& names) {
  std::string_view value;
  if (tbs.next(kVersionTag)) {
    DerReader version;
    // The stored number is one less than the version, so 2 means version 3.
    if (!tbs.read(kVersionTag, version) || !readPositiveInteger(version, value) ||
        !version.empty() || value.size() != 1 || byteAt(value, 0) > 2) {
      return false;
    }
  }
  if (!readPositiveInteger(tbs, value) || !readAlgorithm(tbs)) return false;
  std::string_view contents;
  if (!tbs.read(kSequence, contents, &names.issuer)) return false;
  DerReader validity;
  if (!tbs.read(kSequence, validity) || !readTime(validity) || !readTime(validity) ||
      !validity.empty()) {
    return false;
  }
  if (!tbs.read(kSequence, contents, &names.subject)) return false;
  DerReader key;
  if (!tbs.read(kSequence, key) || !readAlgorithm(key) || !readBitsWithoutUnused(key) ||
      !key.empty()) {
    return false;
  }
  // Unique identifiers would stand before the extensions; nothing here consumes them, so they
  // leave tbs non-empty and the certificate is declined.
  if (tbs.next(kExtensionsTag) && !readExtensions(tbs)) return false;
  return tbs.empty();
}

}  // namespace

bool readStrictCertificate(std::string_view der, CertificateNames& names) {
  DerReader in(der);
  DerReader certificate;
  DerReader tbs;
  return in.read(kSequence, certificate) && certificate.read(kSequence, tbs) &&
         readTbs(tbs, names) && readAlgorithm(certificate) &&
         readBitsWithoutUnused(certificate) && certificate.empty();
}

}  // namespace scraper
