// DER elements in their strict form, read without the TLS library.
//
// Consumes DER bytes and produces their elements one at a time: the tag
// asked for, a definite length in its shortest form (at most three length
// bytes), the contents. Anything else is declined, and the caller decides
// what a declined element means (usually: ask the library's decoder).
#pragma once

#include <cstddef>
#include <string_view>

namespace scraper {

// The universal tags read by the certificate and name readers.
inline constexpr unsigned char kBoolean = 0x01;
inline constexpr unsigned char kInteger = 0x02;
inline constexpr unsigned char kBitString = 0x03;
inline constexpr unsigned char kOctetString = 0x04;
inline constexpr unsigned char kNull = 0x05;
inline constexpr unsigned char kObject = 0x06;
inline constexpr unsigned char kUtf8String = 0x0C;
inline constexpr unsigned char kNumericString = 0x12;
inline constexpr unsigned char kPrintableString = 0x13;
inline constexpr unsigned char kT61String = 0x14;
inline constexpr unsigned char kIa5String = 0x16;
inline constexpr unsigned char kUtcTime = 0x17;
inline constexpr unsigned char kGeneralizedTime = 0x18;
inline constexpr unsigned char kUniversalString = 0x1C;
inline constexpr unsigned char kBmpString = 0x1E;
inline constexpr unsigned char kSequence = 0x30;
inline constexpr unsigned char kSet = 0x31;

// DER being read: what is left of it.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes = {}) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  // Whether the next element has `tag`.
  bool next(unsigned char tag) const {
    return !rest_.empty() && static_cast<unsigned char>(rest_.front()) == tag;
  }
  // The tag of the next element; only when not empty().
  unsigned char nextTag() const { return static_cast<unsigned char>(rest_.front()); }
  std::string_view rest() const { return rest_; }

  // One element with `tag` and a definite length in its shortest form: its
  // contents, and in `whole` the element with its tag and length.
  bool read(unsigned char tag, std::string_view& contents, std::string_view* whole = nullptr);
  bool read(unsigned char tag, DerReader& inner);

 private:
  std::string_view rest_;
};

// An OBJECT IDENTIFIER whose subidentifiers are in their shortest form,
// the last one complete; its contents in `id`.
bool readObjectIdentifier(DerReader& in, std::string_view& id);

}  // namespace scraper
