// The name hash of the CA file index against the library's own decoder and
// name comparison: names the comparison calls equal hash alike (case, white
// space, string types, the order inside a relative name), names it tells
// apart mostly hash apart, and a name is hashed only when it is of the
// strict form, which the library's decoder always takes.
#include "trust/name_hash.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/der_name.h"

namespace scraper {
namespace {

using namespace scraper::testing;

using Name = std::unique_ptr<X509_NAME, void (*)(X509_NAME*)>;

// Gives null when the library's decoder refuses the bytes. The decoder moves `cursor` past what it
// read and nothing here checks that it reached the end, so a name with something left over after
// it still decodes. A refusal queues errors in the thread's error queue, and they are cleared so
// that one case leaves nothing behind for the next.
Name decoded(const std::string& der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  Name name(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(der.size())), X509_NAME_free);
  ERR_clear_error();
  return name;
}

// Puts one attribute in one relative name, so that two names built here differ only in the string
// tag and the value bytes. The value need not fit the tag: the malformed cases below pass bytes
// that break the tag's own rules.
std::string cn(unsigned char tag, const std::string& value) {
  return derName({derRelativeName({derAttribute(kCommonNameOid, tag, value)})});
}

std::string utf8(const std::string& value) {
  return cn(kUtf8Tag, value);
}

// The two expectations are separate because the hash may be coarser than the comparison. A pair
// with `libraryEqual` true must have `sameHash` true, or a search by hash would miss a name the
// library accepts; the opposite mix is allowed and only costs a comparison.
struct PairCase {
  const char* what;
  std::string a;
  std::string b;
  bool libraryEqual;  // what X509_NAME_cmp says
  bool sameHash;
};

// Each pair is put to the library as well as to the hash, so a row whose idea of equality is wrong
// fails on the library's answer and not only on the hash.
TEST(NameHashTest, NamesTheLibraryCallsEqualHashAlike) {
  const std::string o = derAttribute(kOrganizationOid, kPrintableTag, "Scraper");
  const std::string ou = derAttribute(kUnitOid, kPrintableTag, "Tests");
  const std::string c = derRelativeName({derAttribute(kCountryOid, kPrintableTag, "DE")});
  // The literal is in two pieces because a hex escape takes the hex digits that follow it: in one
  // piece, the `a` of `ame` would join `\x91` and no longer fit a byte.
  const std::string u8 =
      "\xc3\x91"
      "ame";  // "Ñame"
  // For example, `"  Scraper \t\n CA  "` loses its ends, keeps one space for the inner run and is
  // lowered to `scraper ca`, which equals the plain spelling. Lowering stops at ASCII, so C3 89
  // and C3 A9 stay apart. In the last row the comparison keeps the single space of `a b`, while
  // the hash sees `ab` twice.
  const std::vector<PairCase> cases = {
      {"the same bytes", utf8("Scraper CA"), utf8("Scraper CA"), true, true},
      {"ASCII case", utf8("Scraper CA"), utf8("sCRAPER ca"), true, true},
      {"white space at both ends and in runs", utf8("  Scraper \t\n CA  "), utf8("scraper ca"),
       true, true},
      {"each ASCII white-space character", utf8("a\tb\nc\vd\fe\rf g"), utf8("a b c d e f g"), true,
       true},
      {"white space only, and nothing", utf8(" \t "), utf8(""), true, true},
      {"PrintableString and UTF8String", cn(kPrintableTag, "Scraper CA"), utf8("Scraper CA"), true,
       true},
      {"IA5String and UTF8String", cn(kIa5Tag, "Scraper CA"), utf8("scraper ca"), true, true},
      {"BMPString and UTF8String, beyond ASCII", cn(kBmpTag, wideString(U"\u00d1ame", 2)), utf8(u8),
       true, true},
      {"UniversalString and T61String (Latin-1)", cn(kUniversalTag, wideString(U"\u00d1ame", 4)),
       cn(kT61Tag,
          "\xd1"
          "ame"),
       true, true},
      {"a character beyond the BMP", cn(kUniversalTag, wideString(U"\U0001F600", 4)),
       utf8("\xf0\x9f\x98\x80"), true, true},
      {"the order inside a relative name", derName({c, derRelativeName({o, ou})}),
       derName({c, derRelativeName({ou, o})}), true, true},
      {"case beyond ASCII", utf8("\xc3\x89"), utf8("\xc3\xa9"), false, false},
      {"a no-break space",
       utf8("a\xc2\xa0"
            "b"),
       utf8("a b"), false, false},
      {"NumericString and PrintableString", cn(kNumericTag, "12"), cn(kPrintableTag, "12"), false,
       false},
      {"NumericString keeps its case", cn(kNumericTag, "ab"), cn(kNumericTag, "AB"), false, false},
      {"one relative name or two", derName({derRelativeName({o, ou})}),
       derName({derRelativeName({o}), derRelativeName({ou})}), false, false},
      {"the order of relative names", derName({derRelativeName({o}), derRelativeName({ou})}),
       derName({derRelativeName({ou}), derRelativeName({o})}), false, false},
      {"another attribute type", derName({derRelativeName({o})}),
       derName({derRelativeName({derAttribute(kUnitOid, kPrintableTag, "Scraper")})}), false,
       false},
      {"an attribute twice in a relative name", derName({derRelativeName({o, o})}),
       derName({derRelativeName({o})}), false, false},
      {"a NUL character", utf8(std::string("a\0", 2)), utf8("a"), false, false},
      // Coarser than the comparison by design: the hash drops white space.
      {"white space between letters", utf8("ab"), utf8("a b"), false, true},
  };
  // The assertions on decoding and on the strict form guard the dereferences after them; a failure
  // there leaves the whole test, so the rows after it do not run.
  for (const PairCase& pair : cases) {
    SCOPED_TRACE(pair.what);
    Name a = decoded(pair.a);
    Name b = decoded(pair.b);
    ASSERT_TRUE(a && b) << "the library decodes both";
    // X509_NAME_cmp gives 0 for equal names and a sign otherwise, so only the test against 0 is
    // compared with the row.
    EXPECT_EQ(X509_NAME_cmp(a.get(), b.get()) == 0, pair.libraryEqual)
        << "the library's comparison";
    // The hash reads the DER text itself, not the decoded name.
    std::optional<std::uint64_t> hashA = strictNameHash(pair.a);
    std::optional<std::uint64_t> hashB = strictNameHash(pair.b);
    ASSERT_TRUE(hashA && hashB) << "both are of the strict form";
    EXPECT_EQ(*hashA == *hashB, pair.sameHash);
  }
}

// A row with `hashed` true needs `libraryDecodes` true as well, since the strict form must lie
// inside what the library takes. The reverse does not hold: the last five rows decode but get no
// hash.
struct FormCase {
  const char* what;
  std::string der;
  bool hashed;
  bool libraryDecodes;
};

TEST(NameHashTest, OnlyNamesOfTheStrictFormAreHashedAndTheLibraryDecodesThem) {
  const std::string attribute = derAttribute(kCommonNameOid, kPrintableTag, "a");
  // Values with a NUL byte are built with an explicit length, because a plain literal would end at
  // the NUL. Several rows sit on both sides of a limit: F4 8F BF BF is U+10FFFF and is hashed, F4
  // 90 80 80 would be U+110000 and is refused; two bytes FF FF make a whole UCS-2 character, three
  // bytes cannot.
  const std::vector<FormCase> cases = {
      {"no relative name", derName({}), true, true},
      {"UTF-8 of four bytes", utf8("\xf4\x8f\xbf\xbf"), true, true},
      {"UCS-2 U+FFFF", cn(kBmpTag, std::string("\xff\xff", 2)), true, true},
      {"UCS-4 U+10FFFF", cn(kUniversalTag, std::string("\0\x10\xff\xff", 4)), true, true},
      {"bytes beyond ASCII in a PrintableString", cn(kPrintableTag, std::string("\0\xff", 2)), true,
       true},
      {"letters in a NumericString", cn(kNumericTag, "ab"), true, true},
      {"a long value", utf8(std::string(300, 'x')), true, true},
      {"UTF-8 with a byte that starts nothing", utf8("a\xff"), false, false},
      {"UTF-8 in a longer form than needed", utf8("\xc0\x80"), false, false},
      {"UTF-8 of a surrogate", utf8("\xed\xa0\x80"), false, false},
      {"UTF-8 beyond U+10FFFF", utf8("\xf4\x90\x80\x80"), false, false},
      {"UTF-8 cut short", utf8("\xe2\x82"), false, false},
      {"UCS-2 of an odd length", cn(kBmpTag, std::string("\0a\0", 3)), false, false},
      {"UCS-2 surrogates", cn(kBmpTag, std::string("\xd8\x00\xdc\x00", 4)), false, false},
      {"UCS-4 of a length not a multiple of four", cn(kUniversalTag, std::string("\0\0\0a\0", 5)),
       false, false},
      {"UCS-4 beyond U+10FFFF", cn(kUniversalTag, std::string("\0\x11\0\0", 4)), false, false},
      {"a VisibleString", cn(kVisibleTag, "a"), false, false},
      {"an object identifier padded with 0x80",
       derName(
           {derRelativeName({derElement(0x30, derElement(0x06, std::string("\x55\x80\x04\x03", 4)) +
                                                  derElement(kPrintableTag, "a"))})}),
       false, false},
      // The library takes these; the index decodes them and compares them
      // on every lookup.
      {"an empty relative name", derName({derRelativeName({}), derRelativeName({attribute})}),
       false, true},
      {"a BIT STRING value", cn(0x03, std::string("\0\x01", 2)), false, true},
      {"a PrintableString in pieces",
       cn(0x33, derElement(kPrintableTag, "a") + derElement(kPrintableTag, "b")), false, true},
      {"a length in a longer form than needed",
       derName({derRelativeName(
           {derElement(0x30, derElement(0x06, kCommonNameOid) + std::string("\x13\x81\x01"
                                                                            "a",
                                                                            4))})}),
       false, true},
      {"bytes after the name", utf8("a") + "\x05\x00", false, true},
  };
  // Both checks are expectations, not assertions, so one wrong row does not hide the rows after
  // it.
  for (const FormCase& form : cases) {
    SCOPED_TRACE(form.what);
    EXPECT_EQ(strictNameHash(form.der).has_value(), form.hashed);
    EXPECT_EQ(decoded(form.der) != nullptr, form.libraryDecodes) << "the library's decoder";
  }
}

}  // namespace
}  // namespace scraper
