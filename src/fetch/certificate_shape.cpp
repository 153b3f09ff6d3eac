/*
 * Walks a DER certificate once from front to back and accepts it only if its fields come in the
 * expected order, with the expected tags and nothing left over. readStrictCertificate opens the
 * outer sequence, readTbs takes the inner one field by field, and the trailing algorithm and
 * signature are checked last. The helpers consume from the DerReader passed to them, so the order
 * of calls is the order of the fields. Nothing is copied: the issuer and subject come back as
 * views into the caller's bytes, with their contents undecoded.
 */
#include "certificate_shape.h"

#include <cstdint>

namespace scraper {

namespace {

constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kObject = 0x06;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kVersionTag = 0xA0;
constexpr unsigned char kExtensionsTag = 0xA3;

// DER being read: what is left of it.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  bool next(unsigned char tag) const {
    return !rest_.empty() && static_cast<unsigned char>(rest_.front()) == tag;
  }
  std::string_view rest() const { return rest_; }

  // One element with `tag` and a definite length in its shortest form: its
  // contents, and in `whole` the element with its tag and length.
  bool read(unsigned char tag, std::string_view& contents, std::string_view* whole = nullptr) {
    if (rest_.size() < 2 || static_cast<unsigned char>(rest_[0]) != tag) return false;
    auto first = static_cast<unsigned char>(rest_[1]);
    std::size_t header = 2;
    std::size_t length = first;
    if (first >= 0x80) {
      std::size_t bytes = first & 0x7F;
      // A count of 0 is the indefinite form. At most three length bytes keep the length below 16
      // MiB. For 82 01 2C, `bytes` is 2, the length becomes 0x012C = 300 and the header 4.
      if (bytes == 0 || bytes > 3 || rest_.size() < 2 + bytes) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        length = length << 8 | static_cast<unsigned char>(rest_[2 + i]);
      }
      // The shortest form: no leading zero byte, no long form under 128.
      if (static_cast<unsigned char>(rest_[2]) == 0 || length < 0x80) return false;
      header += bytes;
    }
    // The subtraction cannot wrap, since the header is known to be present.
    if (rest_.size() - header < length) return false;
    contents = rest_.substr(header, length);
    if (whole != nullptr) *whole = rest_.substr(0, header + length);
    // Only a successful read moves the reader; after a failure it still stands at the same
    // element.
    rest_.remove_prefix(header + length);
    return true;
  }

  // This reader moves past the element while `inner` covers its contents, so the caller must check
  // `inner.empty()` to refuse leftovers.
  bool read(unsigned char tag, DerReader& inner) {
    std::string_view contents;
    if (!read(tag, contents)) return false;
    inner = DerReader(contents);
    return true;
  }

 private:
  std::string_view rest_;
};

unsigned char byteAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Subidentifiers in their shortest form, the last one complete.
bool readObject(DerReader& in) {
  std::string_view id;
  // A set high bit means that more bytes follow, so the last byte must have it clear.
  if (!in.read(kObject, id) || id.empty() || (byteAt(id, id.size() - 1) & 0x80) != 0) return false;
  bool startsSubidentifier = true;
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    // A leading 0x80 adds only zero bits: 2A 86 48 passes, 2A 80 01 does not.
    if (startsSubidentifier && byte == 0x80) return false;
    startsSubidentifier = (byte & 0x80) == 0;
  }
  return true;
}

// Parameters may be absent, an empty NULL or one object identifier; any others stay unread and
// fail the final `empty` check.
bool readAlgorithm(DerReader& in) {
  DerReader algorithm("");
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
  if (!in.read(kInteger, value) || value.empty() || (byteAt(value, 0) & 0x80) != 0) return false;
  // A leading zero byte is allowed only where the next byte would otherwise read as negative: 00
  // 80 passes, 00 7F does not. A lone 00 passes too.
  return value.size() == 1 || byteAt(value, 0) != 0 || (byteAt(value, 1) & 0x80) != 0;
}

bool readBitsWithoutUnused(DerReader& in) {
  std::string_view bits;
  // The first content byte counts the unused bits at the end.
  return in.read(kBitString, bits) && !bits.empty() && byteAt(bits, 0) == 0;
}

bool readTime(DerReader& in) {
  std::string_view text;
  std::size_t digits = 0;
  if (in.next(kUtcTime)) {
    if (!in.read(kUtcTime, text) || text.size() != 13) return false;
    digits = 12;
  } else {
    if (!in.read(kGeneralizedTime, text) || text.size() != 15) return false;
    digits = 14;
  }
  // Only the layout is checked, not the calendar ranges.
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return text[digits] == 'Z';
}

bool readExtensions(DerReader& in) {
  DerReader wrapper("");
  DerReader list("");
  if (!in.read(kExtensionsTag, wrapper) || !wrapper.read(kSequence, list) || !wrapper.empty() ||
      list.empty()) {
    return false;
  }
  while (!list.empty()) {
    DerReader extension("");
    if (!list.read(kSequence, extension) || !readObject(extension)) return false;
    if (extension.next(kBoolean)) {
      std::string_view critical;
      // DER writes true as FF, and false, being the default, is left out.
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
  // An absent version is accepted; a present one must be 0, 1 or 2.
  if (tbs.next(kVersionTag)) {
    DerReader version("");
    if (!tbs.read(kVersionTag, version) || !readPositiveInteger(version, value) ||
        !version.empty() || value.size() != 1 || byteAt(value, 0) > 2) {
      return false;
    }
  }
  if (!readPositiveInteger(tbs, value) || !readAlgorithm(tbs)) return false;
  std::string_view contents;
  // The whole element is kept because a name decoder needs its tag and length.
  if (!tbs.read(kSequence, contents, &names.issuer)) return false;
  DerReader validity("");
  if (!tbs.read(kSequence, validity) || !readTime(validity) || !readTime(validity) ||
      !validity.empty()) {
    return false;
  }
  if (!tbs.read(kSequence, contents, &names.subject)) return false;
  DerReader key("");
  if (!tbs.read(kSequence, key) || !readAlgorithm(key) || !readBitsWithoutUnused(key) ||
      !key.empty()) {
    return false;
  }
  if (tbs.next(kExtensionsTag) && !readExtensions(tbs)) return false;
  // Any other optional field, such as a unique identifier, is still unread here and refuses the
  // certificate.
  return tbs.empty();
}

}  // namespace

// `names` may be partly filled on failure, so it is meaningful only after true. Bytes after the
// outer sequence are not examined.
bool readStrictCertificate(std::string_view der, CertificateNames& names) {
  DerReader in(der);
  DerReader certificate("");
  DerReader tbs("");
  return in.read(kSequence, certificate) && certificate.read(kSequence, tbs) &&
         readTbs(tbs, names) && readAlgorithm(certificate) &&
         readBitsWithoutUnused(certificate) && certificate.empty();
}

}  // namespace scraper
