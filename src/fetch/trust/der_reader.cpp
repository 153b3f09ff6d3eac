/*
 * Takes DER elements off the front of a view, handing out views into the same bytes, which must
 * therefore outlive them. A failed read leaves the reader where it was, but readObjectIdentifier
 * can decline after its element is consumed.
 */
#include "trust/der_reader.h"

namespace scraper {

bool DerReader::read(unsigned char tag, std::string_view& contents, std::string_view* whole) {
  if (rest_.size() < 2 || static_cast<unsigned char>(rest_[0]) != tag) return false;
  auto first = static_cast<unsigned char>(rest_[1]);
  std::size_t header = 2;
  std::size_t length = first;
  if (first >= 0x80) {
    std::size_t bytes = first & 0x7F;
    // A first byte of 80 is the indefinite form. Otherwise the low bits count the length bytes: 82
    // 01 0A gives length 266 and a header of 4.
    if (bytes == 0 || bytes > 3 || rest_.size() < 2 + bytes) return false;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      length = length << 8 | static_cast<unsigned char>(rest_[2 + i]);
    }
    // The shortest form: no leading zero byte, no long form under 128.
    if (static_cast<unsigned char>(rest_[2]) == 0 || length < 0x80) return false;
    header += bytes;
  }
  // The header is known to fit by now, so the subtraction cannot wrap.
  if (rest_.size() - header < length) return false;
  contents = rest_.substr(header, length);
  if (whole != nullptr) *whole = rest_.substr(0, header + length);
  rest_.remove_prefix(header + length);
  return true;
}

bool DerReader::read(unsigned char tag, DerReader& inner) {
  std::string_view contents;
  if (!read(tag, contents)) return false;
  inner = DerReader(contents);
  return true;
}

bool readObjectIdentifier(DerReader& in, std::string_view& id) {
  if (!in.read(kObject, id) || id.empty() || (static_cast<unsigned char>(id.back()) & 0x80) != 0) {
    return false;
  }
  bool startsSubidentifier = true;
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    // A set top bit means the subidentifier goes on, so a first byte of 80 is only padding: 2A 80
    // 01 is declined.
    if (startsSubidentifier && byte == 0x80) return false;
    startsSubidentifier = (byte & 0x80) == 0;
  }
  return true;
}

}  // namespace scraper
