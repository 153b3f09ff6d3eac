#include "trust/name_hash.h"

#include <cstddef>

#include "trust/der_reader.h"

namespace scraper {

namespace {

// Longer names are declined: the library's decoder has a limit of its own.
constexpr std::size_t kLongestName = 65536;
constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;

// The final mix of a 64-bit value, so that sums of attribute hashes spread.
std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

class UnitHash {
 public:
  void add(std::uint32_t unit) {
    hash_ ^= unit;
    hash_ *= kFnvPrime;
  }
  std::uint64_t value() const { return mixed(hash_); }

 private:
  std::uint64_t hash_ = kFnvBasis;
};

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// A character of a text value as the comparison sees it: ASCII white space
// dropped (the comparison only trims and collapses it), ASCII lower-cased.
void addCharacter(UnitHash& hash, char32_t c) {
  if (c == ' ' || (c >= '\t' && c <= '\r')) return;
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  hash.add(static_cast<std::uint32_t>(c));
}

unsigned char byteAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// UTF-8 in its shortest form, without surrogates, up to U+10FFFF.
bool addUtf8(UnitHash& hash, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = byteAt(text, i);
    std::size_t more = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      c = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      c = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      c = lead & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i - 1 < more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      unsigned char next = byteAt(text, i + k);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    if (c < least || c > kLastCodePoint || isSurrogate(c)) return false;
    addCharacter(hash, c);
    i += 1 + more;
  }
  return true;
}

// Big-endian characters of `width` bytes (UCS-2 or UCS-4).
bool addWide(UnitHash& hash, std::string_view text, std::size_t width) {
  if (text.size() % width != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += width) {
    char32_t c = 0;
    for (std::size_t k = 0; k < width; ++k) c = c << 8 | byteAt(text, i + k);
    if (c > kLastCodePoint || isSurrogate(c)) return false;
    addCharacter(hash, c);
  }
  return true;
}

// One attribute: its type's object identifier and its value, the value of
// a text type by its characters (all the text types compare as one).
bool attributeHash(DerReader& attribute, std::uint64_t& result) {
  std::string_view type;
  if (!readObjectIdentifier(attribute, type) || attribute.empty()) return false;
  unsigned char tag = attribute.nextTag();
  std::string_view value;
  if (!attribute.read(tag, value) || !attribute.empty()) return false;
  UnitHash hash;
  hash.add(static_cast<std::uint32_t>(type.size()));
  for (char c : type) hash.add(static_cast<unsigned char>(c));
  bool text = tag != kNumericString;
  hash.add(text ? kUtf8String : kNumericString);
  bool valid = true;
  switch (tag) {
    case kUtf8String:
      valid = addUtf8(hash, value);
      break;
    case kBmpString:
      valid = addWide(hash, value, 2);
      break;
    case kUniversalString:
      valid = addWide(hash, value, 4);
      break;
    case kPrintableString:
    case kT61String:
    case kIa5String:
      // One character per byte (the library reads T61String as Latin-1).
      for (char c : value) addCharacter(hash, static_cast<unsigned char>(c));
      break;
    case kNumericString:
      for (char c : value) hash.add(static_cast<unsigned char>(c));
      break;
    default:
      valid = false;
  }
  result = hash.value();
  return valid;
}

}  // namespace

std::optional<std::uint64_t> strictNameHash(std::string_view der) {
  if (der.size() > kLongestName) return std::nullopt;
  DerReader in(der);
  DerReader name;
  if (!in.read(kSequence, name) || !in.empty()) return std::nullopt;
  std::uint64_t hash = kFnvBasis;
  while (!name.empty()) {
    DerReader relative;
    if (!name.read(kSet, relative) || relative.empty()) return std::nullopt;
    // A sum: the attributes of one relative name are a set.
    std::uint64_t sum = 0;
    while (!relative.empty()) {
      DerReader attribute;
      std::uint64_t one = 0;
      if (!relative.read(kSequence, attribute) || !attributeHash(attribute, one)) {
        return std::nullopt;
      }
      sum += one;
    }
    hash = mixed(hash * kFnvPrime + sum);
  }
  return hash;
}

}  // namespace scraper
