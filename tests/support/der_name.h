// Distinguished names written byte by byte, for tests that need encodings
// the openssl command line does not make: attributes of any string type,
// the attributes of a relative name in any order, empty relative names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scraper::testing {

// Attribute types (object identifier contents).
inline const std::string kCountryOid("\x55\x04\x06", 3);
inline const std::string kOrganizationOid("\x55\x04\x0a", 3);
inline const std::string kUnitOid("\x55\x04\x0b", 3);
inline const std::string kCommonNameOid("\x55\x04\x03", 3);

// String tags.
constexpr unsigned char kUtf8Tag = 0x0C;
constexpr unsigned char kNumericTag = 0x12;
constexpr unsigned char kPrintableTag = 0x13;
constexpr unsigned char kT61Tag = 0x14;
constexpr unsigned char kIa5Tag = 0x16;
constexpr unsigned char kVisibleTag = 0x1A;
constexpr unsigned char kUniversalTag = 0x1C;
constexpr unsigned char kBmpTag = 0x1E;

// One element: `tag`, a definite length in its shortest form, `contents`.
std::string derElement(unsigned char tag, std::string_view contents);
// An attribute of `type` whose value has `tag` and the bytes `value`.
std::string derAttribute(std::string_view type, unsigned char tag, std::string_view value);
// A relative name holding `attributes` in the order given (none: empty).
std::string derRelativeName(const std::vector<std::string>& attributes);
std::string derName(const std::vector<std::string>& relativeNames);
// `text` as big-endian characters of `width` bytes (2: UCS-2, 4: UCS-4).
std::string wideString(std::u32string_view text, std::size_t width);

// The elements of `der` in order, each with its tag and length (definite,
// short or long form).
std::vector<std::string> derElements(std::string_view der);
// The contents of one element.
std::string derContents(std::string_view element);
// The certificate `der` (a version 3 one) with its issuer and its subject
// Name replaced by the bytes given (empty: kept), the lengths around them
// made anew; the signature is left as it was.
std::string withNameBytes(std::string_view der, const std::string& issuer, const std::string& subject);
// The issuer Name of the certificate `der`, whole.
std::string issuerNameBytes(std::string_view der);

// The DER of the first PEM block of `pem`, through the library's PEM reader;
// empty when it holds none.
std::string firstPemBlockDer(const std::string& pem);

}  // namespace scraper::testing
