#include "support/ca_bundle_generator.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace scraper::testing {

std::uint32_t ByteChoices::below(std::uint32_t n) {
  if (n <= 1) return 0;
  std::size_t width = n <= 0x100 ? 1 : n <= 0x10000 ? 2 : 4;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    std::uint32_t byte = bytes_.empty() ? 0 : bytes_.front();
    if (!bytes_.empty()) bytes_ = bytes_.subspan(1);
    value = value << 8 | byte;
  }
  return value % n;
}

namespace {

// Universal tags.
constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kObject = 0x06;
constexpr unsigned char kUtf8 = 0x0C;
constexpr unsigned char kNumeric = 0x12;
constexpr unsigned char kPrintable = 0x13;
constexpr unsigned char kT61 = 0x14;
constexpr unsigned char kIa5 = 0x16;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;
constexpr unsigned char kUniversal = 0x1C;
constexpr unsigned char kBmp = 0x1E;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;

// Every string type the library knows, and a few values of other types.
constexpr std::array<unsigned char, 12> kStringTags = {kUtf8,
                                                       kNumeric,
                                                       kPrintable,
                                                       kT61,
                                                       0x15 /* Videotex */,
                                                       kIa5,
                                                       0x19 /* Graphic */,
                                                       0x1A /* Visible */,
                                                       0x1B /* General */,
                                                       kUniversal,
                                                       kBmp,
                                                       0x1D /* CharacterString */};
constexpr std::array<unsigned char, 10> kOtherValueTags = {
    kOctetString, kInteger, kBoolean, kBitString, kNull, kObject, kUtcTime, kSequence, 0x2C, 0x9F};

const std::array<std::string_view, 10> kAttributeTypes = {
    std::string_view("\x55\x04\x03", 3),                                   // commonName
    std::string_view("\x55\x04\x0a", 3),                                   // organizationName
    std::string_view("\x55\x04\x0b", 3),                                   // organizationalUnitName
    std::string_view("\x55\x04\x06", 3),                                   // countryName
    std::string_view("\x55\x04\x05", 3),                                   // serialNumber
    std::string_view("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x01", 9),           // emailAddress
    std::string_view("\x09\x92\x26\x89\x93\xf2\x2c\x64\x01\x19", 10),      // domainComponent
    std::string_view("\x2b\x06\x01\x04\x01\x82\x37\x3c\x02\x01\x03", 11),  // unknown to the library
    std::string_view("\x55\x80\x04\x03", 4),  // a subidentifier not in its shortest form
    std::string_view("", 0),
};

const std::array<std::string_view, 16> kTexts = {"Test CA",
                                                 "test ca",
                                                 "TEST CA",
                                                 "  Test   CA ",
                                                 "Test\tCA\n",
                                                 "Example Org",
                                                 "DE",
                                                 "Unit",
                                                 "\xc3\x91"
                                                 "ame CA",
                                                 "\xc3\xb1"
                                                 "ame CA",
                                                 "Stra\xc3\x9f"
                                                 "e",
                                                 "",
                                                 "1234",
                                                 "a",
                                                 "x y z",
                                                 "\xe2\x82\xac uro \xf0\x9f\x94\x92"};

const std::array<std::string_view, 5> kPurposes = {
    std::string_view("\x2b\x06\x01\x05\x05\x07\x03\x01", 8),  // serverAuth
    std::string_view("\x2b\x06\x01\x05\x05\x07\x03\x02", 8),  // clientAuth
    std::string_view("\x2b\x06\x01\x05\x05\x07\x03\x04", 8),  // emailProtection
    std::string_view("\x55\x1d\x25\x00", 4),                  // anyExtendedKeyUsage
    std::string_view("\x2b\x06\x01\x05\x05\x07\x03\x03", 8),  // codeSigning
};

const std::string_view kSha256WithRsa("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b", 9);
const std::string_view kEcdsaWithSha256("\x2a\x86\x48\xce\x3d\x04\x03\x02", 8);
const std::string_view kRsaEncryption("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
const std::string_view kEcPublicKey("\x2a\x86\x48\xce\x3d\x02\x01", 7);
const std::string_view kPrime256("\x2a\x86\x48\xce\x3d\x03\x01\x07", 8);

// One attribute of a name as meant, before it is spelt.
struct Attribute {
  std::string_view type;
  std::string text;
};
using Meaning = std::vector<std::vector<Attribute>>;  // relative names

// The code points of UTF-8 `text`; false when it is not UTF-8 (shortest
// forms are not checked: the converted value only has to be some text).
bool codePoints(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t more = lead < 0x80    ? 0
                       : lead >= 0xF8 ? 9
                       : lead >= 0xF0 ? 3
                       : lead >= 0xE0 ? 2
                       : lead >= 0xC0 ? 1
                                      : 9;
    if (more == 9 || text.size() - i - 1 < more) return false;
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (std::size_t k = 1; k <= more; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    out += c;
    i += 1 + more;
  }
  return true;
}

std::string minimalLength(std::size_t n) {
  std::string out;
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::size_t width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
  out += static_cast<char>(0x80 | width);
  for (std::size_t i = width; i-- > 0;) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

// Every choice is taken in a fixed order (one statement after another,
// never two in the operands of one expression, whose order the compiler
// picks), so a seed gives the same bundle in every build.
class BundleWriter {
 public:
  explicit BundleWriter(Choices& choices) : c_(choices), level_(levelOf(choices.below(10))) {}

  std::string bundle() {
    std::size_t meanings = 1 + c_.below(4);
    for (std::size_t i = 0; i < meanings; ++i) meanings_.push_back(meaning());
    std::string text;
    std::size_t blocks = 1 + c_.below(c_.oneIn(16) ? 24 : 6);
    for (std::size_t i = 0; i < blocks; ++i) text += block();
    return text;
  }

 private:
  Choices& c_;
  std::uint32_t level_;  // how often an encoding goes off its strict form: 0 never
  std::vector<Meaning> meanings_;
  std::vector<std::string> certificates_;
  std::vector<std::string> names_;  // spelt so far

  // Four bundles in ten are written plainly, the others more and more askew.
  static std::uint32_t levelOf(std::uint32_t tenth) {
    return tenth < 4 ? 0 : tenth < 7 ? 1 : tenth < 9 ? 2 : 3;
  }

  // Rarely, more often at a higher level, never at level 0.
  bool quirk(std::uint32_t rarity) {
    return level_ != 0 && c_.oneIn(std::max<std::uint32_t>(2, rarity / level_));
  }

  std::string bytes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(c_.below(256));
    return out;
  }

  // A definite length: the shortest form, or one a careless writer makes.
  std::string length(std::size_t n, std::uint32_t rarity) {
    if (!quirk(rarity)) return minimalLength(n);
    std::string out;
    auto bigEndian = [&out](std::size_t value, std::size_t width) {
      for (std::size_t i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    switch (c_.below(4)) {
      case 0:  // the long form where the short one would do (30 81 00 among them)
        if (n >= 0x100) return minimalLength(n);
        out += '\x81';
        bigEndian(n, 1);
        return out;
      case 1:  // leading zero bytes
        out += '\x82';
        bigEndian(n, 2);
        return out;
      case 2:
        out += '\x84';
        bigEndian(n, 4);
        return out;
      default:  // one byte off: the element ends early or late
        return minimalLength(n > 0 && c_.oneIn(2) ? n - 1 : n + 1);
    }
  }

  // One element; `rarity` is how rarely its encoding goes astray.
  std::string element(unsigned char tag, std::string_view contents, std::uint32_t rarity = 400) {
    if (quirk(rarity)) tag ^= 0x20;  // the constructed bit flipped
    std::string out(1, static_cast<char>(tag));
    if ((tag & 0x20) != 0 && quirk(rarity * 2)) {
      out += '\x80';  // indefinite length
      out.append(contents);
      out.append(2, '\0');
      return out;
    }
    out += length(contents.size(), rarity);
    out.append(contents);
    return out;
  }

  std::string text() {
    if (quirk(12)) return bytes(c_.below(12));
    return std::string(kTexts[c_.below(kTexts.size())]);
  }

  Meaning meaning() {
    Meaning m;
    std::size_t relatives = c_.oneIn(8) ? 0 : 1 + c_.below(4);
    for (std::size_t r = 0; r < relatives; ++r) {
      std::vector<Attribute> relative;
      std::size_t attributes = c_.oneIn(5) ? 2 + c_.below(2) : 1;
      for (std::size_t a = 0; a < attributes; ++a) {
        relative.push_back(
            {kAttributeTypes[c_.below(quirk(20) ? kAttributeTypes.size() : 7)], text()});
      }
      m.push_back(std::move(relative));
    }
    return m;
  }

  // A text value as a string of `tag`, converted where the type asks.
  std::string spelt(unsigned char tag, std::string text) {
    if (c_.oneIn(5)) {  // ASCII case and white space changed
      for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z' && c_.oneIn(2))
          ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z' && c_.oneIn(2))
          ch = static_cast<char>(ch - 'A' + 'a');
      }
      if (c_.oneIn(2)) text = " " + text + "  ";
    }
    std::u32string points;
    if ((tag == kBmp || tag == kUniversal || tag == kT61) && codePoints(text, points) &&
        !c_.oneIn(8)) {
      std::string out;
      for (char32_t p : points) {
        if (tag == kT61) {
          out += static_cast<char>(p & 0xFF);
          continue;
        }
        std::size_t width = tag == kBmp ? 2 : 4;
        for (std::size_t i = width; i-- > 0;) out += static_cast<char>((p >> (8 * i)) & 0xFF);
      }
      return out;
    }
    return text;
  }

  unsigned char textTag() {
    switch (c_.below(8)) {
      case 0:
      case 1:
        return kPrintable;
      case 2:
        return kBmp;
      case 3:
        return kIa5;
      default:
        return quirk(8) ? kStringTags[c_.below(kStringTags.size())] : kUtf8;
    }
  }

  std::string attribute(const Attribute& meant) {
    std::string value;
    if (quirk(40)) {
      unsigned char tag = kOtherValueTags[c_.below(kOtherValueTags.size())];
      value = element(tag, tag == kSequence ? element(kInteger, "\x01") : bytes(c_.below(6)));
    } else {
      unsigned char tag = textTag();
      value = element(tag, spelt(tag, meant.text), 80);
    }
    std::string type = element(kObject, meant.type, 150);
    if (quirk(80)) std::swap(type, value);
    return element(kSequence, type + value, 100);
  }

  // A name spelt from `meant`, in one of its spellings.
  std::string spellName(const Meaning& meant) {
    std::string relatives;
    for (const std::vector<Attribute>& relative : meant) {
      std::vector<std::string> attributes;
      for (const Attribute& a : relative) attributes.push_back(attribute(a));
      if (attributes.size() > 1 && c_.oneIn(3)) std::reverse(attributes.begin(), attributes.end());
      if (c_.oneIn(30)) attributes.push_back(attributes.front());  // the same attribute twice
      if (attributes.size() > 1 && c_.oneIn(25)) {                 // the relative name split in two
        for (const std::string& a : attributes) relatives += element(kSet, a, 80);
      } else {
        std::string contents;
        for (const std::string& a : attributes) contents += a;
        relatives += element(kSet, contents, 80);
      }
      if (c_.oneIn(25)) relatives += element(kSet, "", 80);  // an empty relative name
      if (c_.oneIn(40)) relatives += element(kSet, attribute(relative.front()));  // repeated
    }
    return element(kSequence, relatives, 16);
  }

  // A name far longer than any real one.
  std::string hugeName() {
    std::string relatives;
    if (c_.oneIn(2)) {
      std::size_t count = 1000 + c_.below(6000);
      std::string one = element(kObject, kAttributeTypes[0]);
      one += element(kUtf8, "x");
      one = element(kSet, element(kSequence, one));
      for (std::size_t i = 0; i < count; ++i) relatives += one;
    } else {
      std::size_t size = c_.oneIn(4) ? (1 << 20) + c_.below(4096) : 60000 + c_.below(20000);
      std::string one = element(kObject, kAttributeTypes[1]);
      one += element(kUtf8, std::string(size, 'n'));
      relatives = element(kSet, element(kSequence, one));
    }
    return element(kSequence, relatives, 20);
  }

  std::string name() {
    if (!names_.empty() && c_.oneIn(3))
      return names_[c_.below(static_cast<std::uint32_t>(names_.size()))];
    std::string made;
    if (c_.oneIn(400)) {
      made = hugeName();
    } else if (c_.oneIn(7)) {
      made = spellName(meaning());
    } else {
      made = spellName(meanings_[c_.below(static_cast<std::uint32_t>(meanings_.size()))]);
    }
    names_.push_back(made);
    return made;
  }

  std::string algorithm() {
    std::string contents;
    switch (c_.below(quirk(24) ? 5 : 2)) {
      case 0:
        contents = element(kObject, kSha256WithRsa);
        contents += element(kNull, "");
        break;
      case 1:
        contents = element(kObject, kEcdsaWithSha256);
        break;
      case 2:  // no NULL where one belongs
        contents = element(kObject, kSha256WithRsa);
        break;
      case 3:  // parameters where none belong
        contents = element(kObject, kEcdsaWithSha256);
        contents += element(kInteger, "\x07");
        break;
      default:
        contents = element(kObject, bytes(1 + c_.below(6)));
    }
    return element(kSequence, contents);
  }

  std::string integer() {
    switch (c_.below(quirk(16) ? 6 : 2)) {
      case 0:
        return element(kInteger, std::string(1, static_cast<char>(1 + c_.below(0x7F))));
      case 1: {
        std::string v = bytes(8 + c_.below(13));
        v[0] = static_cast<char>(v[0] & 0x7F);
        if (v[0] == 0) v[0] = 1;
        return element(kInteger, v);
      }
      case 2:
        return element(kInteger, std::string("\x00\x01", 2));  // not the shortest form
      case 3:
        return element(kInteger, "\x90\x12");  // negative
      case 4:
        return element(kInteger, std::string(1, '\0'));
      default:
        return element(kInteger, bytes(c_.below(3)));
    }
  }

  std::string time() {
    bool utc = !c_.oneIn(4);
    std::string text = utc ? "250101000000Z" : "20991231235959Z";
    if (quirk(30)) {
      switch (c_.below(4)) {
        case 0:
          text.pop_back();
          break;
        case 1:
          text.insert(text.size() - 1, ".5");
          break;
        case 2:
          text.replace(text.size() - 1, 1, "+0100");
          break;
        default:
          text[2] = 'x';
      }
    }
    return element(utc ? kUtcTime : kGeneralizedTime, text);
  }

  std::string bits(std::string contents) {
    char unused = quirk(60) ? static_cast<char>(1 + c_.below(9)) : '\0';
    return element(kBitString, std::string(1, unused) + contents);
  }

  std::string publicKey() {
    std::string algorithm;
    std::string key;
    if (c_.oneIn(2)) {
      algorithm = element(kObject, kEcPublicKey);
      algorithm += element(kObject, kPrime256);
      key = "\x04" + bytes(64);
    } else {
      algorithm = element(kObject, kRsaEncryption);
      algorithm += element(kNull, "");
      key = element(kInteger, "\x00\xc1" + bytes(63));
      key += element(kInteger, "\x01\x00\x01");
      key = element(kSequence, key);
      if (quirk(12)) key = bytes(20);
    }
    std::string contents = element(kSequence, algorithm);
    contents += bits(key);
    return element(kSequence, contents);
  }

  std::string extension(std::string_view id, bool critical, std::string_view value) {
    std::string contents = element(kObject, id);
    if (critical) contents += element(kBoolean, "\xff");
    if (quirk(40)) contents += element(kBoolean, std::string(1, '\0'));  // FALSE written out
    return element(kSequence, contents + element(kOctetString, value));
  }

  std::string extensions() {
    std::string list;
    list += extension("\x55\x1d\x13", true,
                      quirk(20) ? bytes(3) : element(kSequence, element(kBoolean, "\xff")));
    if (c_.oneIn(2)) list += extension("\x55\x1d\x0f", true, element(kBitString, "\x01\x06"));
    if (c_.oneIn(2)) list += extension("\x55\x1d\x0e", false, element(kOctetString, bytes(20)));
    if (c_.oneIn(15)) list += list;  // every extension twice
    if (c_.oneIn(20)) list.clear();
    return element(0xA3, element(kSequence, list));
  }

  std::string certificate() {
    std::string tbs;
    switch (c_.below(c_.oneIn(10) ? (quirk(2) ? 4 : 2) : 1)) {
      case 0:
        tbs += element(0xA0, element(kInteger, "\x02"));
        break;
      case 1:  // version 1, left out
        break;
      case 2:  // version 1, written out
        tbs += element(0xA0, element(kInteger, std::string(1, '\0')));
        break;
      default:  // a version that does not exist
        tbs += element(0xA0, element(kInteger, std::string(1, static_cast<char>(3 + c_.below(3)))));
    }
    tbs += integer();
    tbs += algorithm();
    std::string subject = name();
    std::string issuer = c_.oneIn(2) ? subject : name();
    tbs += issuer;
    std::string validity = time();
    validity += time();
    tbs += element(kSequence, validity);
    tbs += subject;
    tbs += publicKey();
    if (c_.oneIn(30)) tbs += element(0x81, "\x00\x01");  // an issuer unique identifier
    if (!c_.oneIn(8)) tbs += extensions();
    std::string contents = element(kSequence, tbs, 80);
    contents += algorithm();
    contents += bits(bytes(8 + c_.below(40)));
    std::string der = element(kSequence, contents, 80);
    certificates_.push_back(der);
    return der;
  }

  std::string oids(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += element(kObject, kPurposes[c_.below(kPurposes.size())]);
    return out;
  }

  // What the library keeps after a certificate in a TRUSTED CERTIFICATE
  // block: trusted and rejected uses, an alias, a key id, other data.
  std::string auxiliary() {
    std::string aux;
    if (c_.oneIn(2)) aux += element(kSequence, oids(c_.below(3)));
    if (c_.oneIn(2)) aux += element(0xA0, oids(1 + c_.below(2)));
    if (c_.oneIn(3)) aux += element(kUtf8, text());
    if (c_.oneIn(4)) aux += element(kOctetString, bytes(4));
    if (c_.oneIn(8)) aux += element(0xA1, algorithm());
    if (quirk(12)) aux = element(kInteger, "\x01") + aux;  // a field of no such type
    std::string out = element(kSequence, aux);
    if (quirk(20)) out += bytes(1 + c_.below(4));
    return out;
  }

  std::string crl() {
    std::string tbs;
    if (!c_.oneIn(4)) tbs += element(kInteger, "\x01");
    tbs += algorithm();
    tbs += name();
    tbs += time();
    if (!c_.oneIn(5)) tbs += time();
    if (c_.oneIn(2)) {
      std::string revoked;
      for (std::size_t i = 1 + c_.below(3); i > 0; --i) {
        std::string entry = integer();
        entry += time();
        revoked += element(kSequence, entry);
      }
      tbs += element(kSequence, revoked);
    }
    if (c_.oneIn(3)) {
      tbs += element(
          0xA0, element(kSequence, extension("\x55\x1d\x14", false, element(kInteger, "\x05"))));
    }
    std::string contents = element(kSequence, tbs);
    contents += algorithm();
    contents += bits(bytes(16));
    return element(kSequence, contents);
  }

  std::string pem(std::string_view label, std::string_view der) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < der.size(); i += 3) {
      std::uint32_t group = static_cast<unsigned char>(der[i]) << 16;
      if (i + 1 < der.size()) group |= static_cast<unsigned char>(der[i + 1]) << 8;
      if (i + 2 < der.size()) group |= static_cast<unsigned char>(der[i + 2]);
      base64 += kAlphabet[group >> 18];
      base64 += kAlphabet[(group >> 12) & 63];
      base64 += i + 1 < der.size() ? kAlphabet[(group >> 6) & 63] : '=';
      base64 += i + 2 < der.size() ? kAlphabet[group & 63] : '=';
    }
    // Mostly as tools write it; now and then as the library's reader alone takes it.
    std::size_t width = c_.oneIn(15) ? 76 : 64;
    std::string end = c_.oneIn(20) ? "\r\n" : "\n";
    std::string out = "-----BEGIN " + std::string(label) + "-----" + end;
    for (std::size_t i = 0; i < base64.size(); i += width) out += base64.substr(i, width) + end;
    out += "-----END " + std::string(label) + "-----" + end;
    return out;
  }

  std::string block() {
    switch (c_.below(16)) {
      default: {
        std::string_view label = c_.oneIn(12) ? "X509 CERTIFICATE" : "CERTIFICATE";
        return pem(label, certificate());
      }
      case 9:
      case 10: {
        std::string der =
            !certificates_.empty() && c_.oneIn(3)
                ? certificates_[c_.below(static_cast<std::uint32_t>(certificates_.size()))]
                : certificate();
        if (!c_.oneIn(6)) der += auxiliary();
        return pem("TRUSTED CERTIFICATE", der);
      }
      case 11:
        if (certificates_.empty()) return pem("CERTIFICATE", certificate());
        return pem("CERTIFICATE",
                   certificates_[c_.below(static_cast<std::uint32_t>(certificates_.size()))]);
      case 12:
        return pem("X509 CRL", crl());
      case 13: {
        std::string_view label = c_.oneIn(2) ? "PUBLIC KEY" : "SOMETHING ELSE";
        return pem(label, element(kSequence, bytes(c_.below(20))));
      }
      case 14:
        return c_.oneIn(2) ? "# a comment between blocks\n" : "\n";
      case 15:
        if (!quirk(3)) return pem("CERTIFICATE", certificate());
        switch (c_.below(4)) {
          case 0:  // a start line whose block never ends
            return "-----BEGIN CERTIFICATE-----\nMIIB\n";
          case 1:
            return pem("CERTIFICATE", bytes(c_.below(40)));
          case 2:
            return pem("X509 CRL", element(kSequence, bytes(c_.below(30))));
          default:
            return pem("PRIVATE KEY", element(kSequence, bytes(c_.below(30))));
        }
    }
  }
};

}  // namespace

std::string generateCaBundle(Choices& choices) {
  return BundleWriter(choices).bundle();
}

}  // namespace scraper::testing
