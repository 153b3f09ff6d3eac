// The CA file served on demand, against the library's own load of the same
// file: which files are refused, and what a verification decides with each
// store (verdict, error text, error depth and the chain built), over a table
// of chains; that a verification decodes only the certificates it asks for;
// and that asking again for a name changes nothing.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/der_name.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "trust/ca_file_index.h"
#include "trust/ca_file_lookup.h"

namespace scraper {
namespace {

using testing::firstPemBlockDer;
using testing::IssuedCert;
using testing::readFile;
using testing::TempDir;
using testing::TestCa;

// The tests put this file in front of their own certificates or load it as it is. The row that
// loads it alone expects success only when the text read from it is not empty.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// A deleter type, not a function pointer, lets a `Store` be made from the bare pointer and
// default-constructed.
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// The store comes back even when the load fails, with the outcome in `loaded`. The errors of a
// refused file are cleared here because `lazyStore`, called next on the same thread, expects an
// empty queue.
Store plainStore(const std::string& path, bool& loaded) {
  Store store(X509_STORE_new());
  loaded = X509_STORE_load_file(store.get(), path.c_str()) == 1;
  ERR_clear_error();
  return store;
}

// The check on the queue sees whatever the thread has queued, not only what this load left, so
// helpers that may fail on purpose have to clear their errors before this is called.
Store lazyStore(const std::string& path, bool& loaded) {
  Store store(X509_STORE_new());
  loaded = loadCaFile(store.get(), path);
  EXPECT_EQ(ERR_peek_error(), 0U) << "the error queue is left empty";
  return store;
}

// Reads the first certificate of the file. The AUX reader takes a plain CERTIFICATE block as well
// as a TRUSTED CERTIFICATE one. The result is null when the file cannot be opened or holds no
// readable certificate.
Cert readCert(const std::string& path) {
  std::unique_ptr<BIO, int (*)(BIO*)> in(BIO_new_file(path.c_str(), "r"), BIO_free);
  return Cert(in ? PEM_read_bio_X509_AUX(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The bytes are not checked against the block name, which lets the tests put a private key, a
// CRL's worth of wrong bytes or a cut certificate into a block of their choice. A header, when
// given, goes between the start line and the base64.
std::string pemOf(const std::string& name, const std::string& der, const std::string& header = "") {
  std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio(out.get(), name.c_str(), header.c_str(),
                reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
  // `bytes` points into the memory BIO's own buffer, so the text is copied into the result before
  // `out` frees it.
  char* bytes = nullptr;
  long size = BIO_get_mem_data(out.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(size));
}

// `der` with the bytes of `from` (its `nth` occurrence, from 0) replaced by
// as many bytes of `to`; the tag before them must be `tag`.
std::string patched(std::string der, const std::string& from, char to, int nth, int tag) {
  // `nth` counts from 0, so 0 keeps this first hit and 1 takes one further step. Each step starts
  // one byte on from the last hit.
  std::size_t at = der.find(from);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = der.find(from, at + 1);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return der;
  // Two bytes before a value stand its tag and a one-byte length, which holds for values shorter
  // than 128 bytes.
  EXPECT_EQ(static_cast<unsigned char>(der[at - 2]), tag) << from;
  // As many bytes go in as come out, so the lengths of the enclosing elements stay right and only
  // the value is malformed. The signature no longer fits the certificate, which a load does not
  // look at.
  for (std::size_t i = 0; i < from.size(); ++i) der[at + i] = to;
  return der;
}

// `der` with the tag of the value `value` (its first occurrence, a
// UTF8String) set to `tag`.
std::string retagged(std::string der, const std::string& value, unsigned char tag) {
  // The first occurrence is the name field: in a certificate the issuer and subject come before
  // the extensions, where `good.test` appears again as an alternative name.
  std::size_t at = der.find(value);
  EXPECT_NE(at, std::string::npos) << value;
  if (at == std::string::npos || at < 2) return der;
  EXPECT_EQ(static_cast<unsigned char>(der[at - 2]), testing::kUtf8Tag) << value;
  // Only the tag changes, the length and the value stay. `0c 09 good.test` becomes, with the
  // BMPString tag, nine bytes of two-byte characters, which is an odd length the decoder refuses.
  der[at - 2] = static_cast<char>(tag);
  return der;
}

// Where the signature's BIT STRING starts its contents: the last element
// of the outer SEQUENCE (both of definite length, short or long form).
std::size_t signatureBitsOffset(const std::string& der) {
  // Gives the offset of an element's contents (`into`) or of the element after it. For a header 30
  // 82 03 10 the low bits of 82 say two length bytes, the length is 0x0310 = 784 and the header 4
  // bytes, so the results are `at + 4` and `at + 788`. There is no check against the end of `der`,
  // so it must be a whole certificate.
  auto skip = [&der](std::size_t at, bool into) {
    std::size_t length = static_cast<unsigned char>(der[at + 1]);
    std::size_t header = 2;
    if (length & 0x80) {
      std::size_t bytes = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        length = (length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
      }
      header += bytes;
    }
    return into ? at + header : at + header + length;
  };
  std::size_t at = skip(0, true);  // into the certificate
  at = skip(at, false);            // past the TBSCertificate
  at = skip(at, false);            // past the algorithm
  // The first content byte of a BIT STRING is not signature data: it counts the unused bits of the
  // last byte, from 0 to 7.
  return skip(at, true);           // the BIT STRING's first content byte
}

// A CRL of `ca` (its key at `keyPath`) revoking `revoked`.
std::string crlPem(const std::string& caPath, const std::string& keyPath, X509* revoked) {
  // `revoked` must not be null, as its serial number is what the CRL lists. The issuer name comes
  // from the CA certificate, and by that name a verification finds the CRL.
  Cert ca = readCert(caPath);
  std::unique_ptr<BIO, int (*)(BIO*)> keyIn(BIO_new_file(keyPath.c_str(), "r"), BIO_free);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<X509_CRL, void (*)(X509_CRL*)> crl(X509_CRL_new(), X509_CRL_free);
  X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.get()));
  // The CRL counts from a minute ago until a day ahead, so it is current whenever a test checks
  // it, even if the clock is read a moment apart.
  std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> now(ASN1_TIME_set(nullptr, std::time(nullptr) - 60),
                                                       ASN1_TIME_free);
  std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> next(
      ASN1_TIME_set(nullptr, std::time(nullptr) + 86400), ASN1_TIME_free);
  X509_CRL_set1_lastUpdate(crl.get(), now.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  // The entry is handed to the CRL by the add0 call below, which takes ownership, so it is not
  // freed here. The serial number and the date are copied into it.
  X509_REVOKED* entry = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked));
  X509_REVOKED_set_revocationDate(entry, now.get());
  X509_CRL_add0_revoked(crl.get(), entry);
  X509_CRL_sort(crl.get());
  // Signing comes last because the signature covers the names, the dates and the sorted list of
  // entries; a change after it would make the CRL invalid.
  EXPECT_GT(X509_CRL_sign(crl.get(), key.get(), EVP_sha256()), 0);
  std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509_CRL(out.get(), crl.get());
  char* bytes = nullptr;
  long size = BIO_get_mem_data(out.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(size));
}

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

Key newKey() {
  return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// The view points into the encoding the name keeps, so it holds only while the name lives and is
// not changed. It is empty when the name gives no encoding.
std::string_view derOfName(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (X509_NAME_get0_der(name, &der, &length) != 1) return {};
  return {reinterpret_cast<const char*>(der), length};
}

// A certificate for `key` whose subject and issuer are the DER names given,
// kept byte for byte, signed with `signer`; a CA when `ca`. PEM.
std::string certificateWithNames(const std::string& subject, const std::string& issuer,
                                 EVP_PKEY* key, EVP_PKEY* signer, bool ca) {
  // Counts on across calls, so the certificates made here get different serial numbers, from 5001,
  // even when they share an issuer name.
  static long serial = 5000;
  Cert certificate(X509_new());
  X509* x = certificate.get();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  // Valid from a minute ago, so that a verification right after this does not find the certificate
  // not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3 * 86400);
  // A decoded name keeps its bytes through the copy the certificate takes.
  auto decodedName = [](const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    return std::unique_ptr<X509_NAME, void (*)(X509_NAME*)>(
        d2i_X509_NAME(nullptr, &cursor, static_cast<long>(der.size())), X509_NAME_free);
  };
  auto subjectName = decodedName(subject);
  auto issuerName = decodedName(issuer);
  // A name the decoder refuses would leave the field empty and later show up only as a strange
  // verdict, so the failure is reported here.
  EXPECT_TRUE(subjectName && X509_set_subject_name(x, subjectName.get()) == 1);
  EXPECT_TRUE(issuerName && X509_set_issuer_name(x, issuerName.get()) == 1);
  X509_set_pubkey(x, key);
  if (ca) {
    // Both extensions are needed for the certificate to act as an issuer in the tests: the first
    // makes it a CA, the second allows it to sign certificates and CRLs. A leaf gets neither.
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,keyCertSign,cRLSign"}}) {
      // The null context is enough because neither value refers to the issuer or the subject.
      // X509_add_ext stores a copy, so the extension is freed after it.
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
      X509_add_ext(x, extension, -1);
      X509_EXTENSION_free(extension);
    }
  }
  // The signature covers the fields set above, so nothing may be set after this line.
  EXPECT_GT(X509_sign(x, signer, EVP_sha256()), 0);
  // The cases on spelling depend on these exact bytes. If the library wrote the name anew, for
  // instance with the relative name's attributes sorted, the variants would turn into the same
  // name and the tests would pass without testing them.
  EXPECT_EQ(derOfName(X509_get_subject_name(x)), subject);
  EXPECT_EQ(derOfName(X509_get_issuer_name(x)), issuer);
  std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), x);
  char* bytes = nullptr;
  long size = BIO_get_mem_data(out.get(), &bytes);
  // Whatever the calls above queued is dropped, so that `lazyStore` later finds an empty queue.
  ERR_clear_error();
  return std::string(bytes, static_cast<std::size_t>(size));
}

// A CA whose name the openssl command line would not write, and leaves
// whose issuer names spell the CA's subject in other ways, all in `dir`.
struct NameVariants {
  // The layouts change how attributes are grouped, not their text. The tests expect the CA to be
  // found for the first, second and last of them, and not for `lSplit`.
  enum class Layout : std::uint8_t { lDerOrder, lOtherOrder, lSplit, lWithEmpty };

  // C=DE, then OU and O in one relative name (or as `layout` says), then CN.
  static std::string named(unsigned char tag, const std::string& organization,
                           const std::string& unit, unsigned char commonNameTag,
                           const std::string& commonName, Layout layout = Layout::lDerOrder) {
    using namespace testing;
    // The same tag serves both the organization and the unit; the common name has its own, as it
    // holds a letter beyond ASCII that a PrintableString cannot carry.
    std::string o = derAttribute(kOrganizationOid, tag, organization);
    std::string ou = derAttribute(kUnitOid, tag, unit);
    std::vector<std::string> relatives = {
        derRelativeName({derAttribute(kCountryOid, kPrintableTag, "DE")})};
    // Two relative names of one attribute each make the whole name four long, not three, and the
    // library's comparison treats that as another name.
    if (layout == Layout::lSplit) {
      relatives.push_back(derRelativeName({o}));
      relatives.push_back(derRelativeName({ou}));
    } else {
      // DER sorts a set by its encoded members. With "Tests" the unit's attribute starts 30 0c and
      // with "Scraper Names" the organization's starts 30 14, so the unit comes first in DER order
      // although O is usually written before OU.
      relatives.push_back(layout == Layout::lOtherOrder ? derRelativeName({o, ou})
                                                        : derRelativeName({ou, o}));
    }
    // The empty relative name goes before the common name, in the middle of the name. It has no
    // attributes, so it has nothing to compare, but it does add bytes to the encoding.
    if (layout == Layout::lWithEmpty) relatives.push_back(derRelativeName({}));
    relatives.push_back(derRelativeName({derAttribute(kCommonNameOid, commonNameTag, commonName)}));
    return derName(relatives);
  }
  // The usual spelling of the variants: PrintableString for the organization and unit, UTF8String
  // for the common name.
  static std::string spelled(const std::string& organization, const std::string& unit,
                             const std::string& commonName, Layout layout = Layout::lDerOrder) {
    return named(testing::kPrintableTag, organization, unit, testing::kUtf8Tag, commonName, layout);
  }

  explicit NameVariants(const TempDir& dir) : dir_(dir) {}

  // Held by reference, so the directory must outlive this object. The members below are
  // initialised in the order they are declared and `leaf` uses this one, both keys and `leafName`;
  // these must stay above the members that call it.
  const TempDir& dir_;
  Key caKey = newKey();
  Key leafKey = newKey();
  std::string leafName = testing::derName({testing::derRelativeName(
      {testing::derAttribute(testing::kCommonNameOid, testing::kUtf8Tag, "names.test")})});
  // The CA's own subject, against which the spellings below are judged. It is passed as both
  // subject and issuer, which together with signing by its own key makes `ca` self-signed.
  std::string caName = spelled("Scraper Names", "Tests",
                               "Scraper \xc3\x91"
                               "ame CA");
  std::string ca = certificateWithNames(caName, caName, caKey.get(), caKey.get(), true);
  // The same CA (its key) under a subject with an empty relative name,
  // which the library's decoder takes and its comparison passes over.
  std::string caWithEmptyRdn = certificateWithNames(spelled("Scraper Names", "Tests",
                                                            "Scraper \xc3\x91"
                                                            "ame CA",
                                                            Layout::lWithEmpty),
                                                    caName, caKey.get(), caKey.get(), true);

  // The control case: the issuer bytes equal the CA's subject bytes, so a failure here is not
  // about spelling.
  std::string sameName = leaf("same-name", caName);
  // The ASCII letters change case while C3 91 stays as it is, since the comparison folds ASCII
  // only.
  std::string otherCase = leaf("other-case", spelled("SCRAPER names", "tESTS",
                                                     "scraper \xc3\x91"
                                                     "AME ca"));
  // Leading, trailing and repeated blanks, a tab and a line feed: after the ends are trimmed and
  // the runs made one space, the CA's spelling is left.
  std::string otherSpaces = leaf("other-spaces", spelled("  Scraper   Names ", "Tests\t",
                                                         "Scraper\n \xc3\x91"
                                                         "ame  CA "));
  // The same characters in other encodings: UTF8String for the organization and unit, and a
  // BMPString common name in which the letter beyond ASCII is 00 D1 and not C3 91.
  std::string otherTypes =
      leaf("other-types", named(testing::kUtf8Tag, "Scraper Names", "Tests", testing::kBmpTag,
                                testing::wideString(U"Scraper \u00d1ame CA", 2)));
  std::string otherOrder = leaf("other-order", spelled("Scraper Names", "Tests",
                                                       "Scraper \xc3\x91"
                                                       "ame CA",
                                                       Layout::lOtherOrder));
  std::string withEmptyRdn = leaf("empty-rdn", spelled("Scraper Names", "Tests",
                                                       "Scraper \xc3\x91"
                                                       "ame CA",
                                                       Layout::lWithEmpty));
  // C3 B1 is the small form of the letter C3 91. The comparison does not fold it, so the
  // verification is expected to find no issuer, although the CA's key did sign this leaf.
  std::string otherCaseBeyondAscii =
      leaf("other-case-beyond-ascii", spelled("Scraper Names", "Tests",
                                              "Scraper \xc3\xb1"
                                              "ame CA"));
  std::string split = leaf("split", spelled("Scraper Names", "Tests",
                                            "Scraper \xc3\x91"
                                            "ame CA",
                                            Layout::lSplit));

  // A leaf for names.test issued by the CA under `issuer`; its path.
  std::string leaf(const std::string& stem, const std::string& issuer) const {
    // The subject, the leaf key and the signing key are the same for each variant, so the issuer
    // name is what makes the verdicts differ.
    return dir_.write("names-" + stem + ".pem",
                      certificateWithNames(leafName, issuer, leafKey.get(), caKey.get(), false));
  }
};

// The CAs and chains of the tests, made once per test program.
struct Chains {
  // Declared first because the members below write their files into it while they are initialised;
  // it is also destroyed last, after those that refer to it.
  TempDir dir;
  TestCa root{dir, "root", "Scraper Test CA"};
  TestCa intermediate{dir, "inter", "Scraper Intermediate CA", &root};
  // The twins share a name but not a key, so a search by name finds both and the verification has
  // to pick the one that signed.
  TestCa twinA{dir, "twin-a", "Scraper Twin CA"};
  TestCa twinB{dir, "twin-b", "Scraper Twin CA"};
  TestCa renewed{dir, "renewed", "Scraper Renewed CA"};
  // A second certificate of the renewed CA, out of its validity period. Files that hold both test
  // whether the valid one is chosen in either order.
  IssuedCert renewedExpired = renewed.reissue("expired-root", true);
  TestCa crossRoot{dir, "cross", "Scraper Cross Root"};
  // The cross root's certificate as issued by `root`, so a leaf of the cross root can lead to
  // either of the two roots, depending on which the file holds.
  IssuedCert crossByRoot = root.crossSign(crossRoot, "cross-by-root");
  TestCa constrained{dir,
                     "constrained",
                     "Scraper Constrained CA",
                     &root,
                     {"nameConstraints=critical,permitted;DNS:good.test,"
                      "permitted;IP:127.0.0.0/255.0.0.0"}};
  TestCa rogue{dir, "rogue", "Scraper Rogue CA"};

  // Puts the issuer's key identifier in a leaf, which tells CAs of one name apart without trying
  // their keys. `byTwinBNoKeyId` is issued without it to test the harder choice.
  static inline const std::vector<std::string> kAkid = {"authorityKeyIdentifier=keyid"};
  IssuedCert viaIntermediate = intermediate.issue({"via-inter", "good.test", {"DNS:good.test"}});
  IssuedCert byTwinA = twinA.issue({"by-twin-a", "good.test", {"DNS:good.test"}}, kAkid);
  IssuedCert byTwinB = twinB.issue({"by-twin-b", "good.test", {"DNS:good.test"}}, kAkid);
  IssuedCert byTwinBNoKeyId = twinB.issue({"by-twin-b-bare", "good.test", {"DNS:good.test"}});
  IssuedCert byRenewed =
      renewed.issue({"by-renewed", "good.test", {"DNS:good.test"}}, kAkid);
  IssuedCert byCross = crossRoot.issue({"by-cross", "good.test", {"DNS:good.test"}}, kAkid);
  IssuedCert inside =
      constrained.issue({"inside", "www.good.test", {"DNS:www.good.test", "IP:127.0.0.1"}});
  IssuedCert outsideName = constrained.issue({"outside-name", "evil.test", {"DNS:evil.test"}});
  // The DNS name is within the constraints, so it is the address alone that fails the chain.
  IssuedCert outsideAddress =
      constrained.issue({"outside-ip", "www.good.test", {"DNS:www.good.test", "IP:10.0.0.1"}});
  IssuedCert addresses = root.issue({"addresses", "127.0.0.1", {"IP:127.0.0.1", "IP:::1"}});
  IssuedCert byRoot = root.issue({"by-root", "good.test", {"DNS:good.test"}});
  IssuedCert expiredLeaf = root.issue({"expired", "good.test", {"DNS:good.test"}, false, true});
  IssuedCert byRogue = rogue.issue({"by-rogue", "good.test", {"DNS:good.test"}});
  IssuedCert selfSigned = root.issue({"self", "good.test", {"DNS:good.test"}, true});

  NameVariants names{dir};

  // This and the members after it use the root's files and the `addresses` leaf, so they have to
  // stay below those.
  std::string rootRejected = trustVariant("root-rejected", "-addreject");
  std::string rootTrusted = trustVariant("root-trusted", "-addtrust");
  // Revokes the `addresses` leaf only. With CRL checking on, that leaf fails and `byRoot`, from
  // the same issuer, still passes.
  std::string rootCrl = crlPem(root.certPath(), dir.at("root/ca.key"), readCert(addresses.certPath).get());

  // The root as a TRUSTED CERTIFICATE block with a serverAuth setting.
  std::string trustVariant(const std::string& name, const std::string& option) {
    // The output goes through a file because the command line tool writes it; the PEM text is
    // returned, ready to be joined with others into a CA file.
    std::string out = dir.at(name + ".pem");
    testing::ProcessResult made = testing::runProcess({"openssl", "x509", "-in", root.certPath(), option,
                                              "serverAuth", "-trustout", "-out", out});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return readFile(out);
  }
};

// Built at the first call and then shared, since making the keys and certificates is slow. The
// call comes from test bodies, after `SetUp` has checked for the command line tool, so a skipped
// test builds nothing.
Chains& chains() {
  static Chains made;
  return made;
}

// A skip in `SetUp` keeps the test body from running, so the bodies can rely on the tool being
// there.
class CaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::opensslAvailable()) GTEST_SKIP() << "the openssl command line is not installed";
  }
};

// ---------------------------------------------------------------------------
// Which files are refused.

std::string withCrLf(const std::string& pem) {
  // The input must have bare line feeds; a text that already has CR LF would get a second CR.
  std::string out;
  for (char ch : pem) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

// `pem` (one block) with its base64 in lines of `width` characters.
std::string rewrapped(const std::string& pem, std::size_t width) {
  // The first line feed ends the start line, so the base64 lies between it and the end line. The
  // line feeds in it are dropped before the new lines are cut, and the last line may be shorter.
  std::size_t begin = pem.find('\n') + 1;
  std::size_t end = pem.find("-----END");
  std::string data;
  for (std::size_t i = begin; i < end; ++i) {
    if (pem[i] != '\n') data += pem[i];
  }
  std::string out = pem.substr(0, begin);
  for (std::size_t i = 0; i < data.size(); i += width) out += data.substr(i, width) + "\n";
  return out + pem.substr(end);
}

// `text` with its `nth` (from 1) occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to, int nth) {
  // When there are fewer than `nth` occurrences the text comes back unchanged and without a
  // failure. Counting line feeds in a PEM block, the first ends the start line, the second the
  // first line of base64 and the third the second line.
  std::size_t at = text.find(from);
  for (int i = 1; i < nth && at != std::string::npos; ++i) at = text.find(from, at + 1);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A block of `der` and as many bytes after it (which the library leaves
// alone) as make its base64 end in padding.
std::string withPaddedBase64(std::string der) {
  // Base64 turns three bytes into four characters, so a length divisible by three has no padding.
  // One byte more leaves a single byte for the last group, which then ends in `==`.
  if (der.size() % 3 == 0) der += '\0';
  return pemOf("CERTIFICATE", der);
}

// `pem` (one block, its base64 ending in padding) with a set bit beyond
// its data in the last group.
std::string bitsBeyondTheData(std::string pem) {
  std::size_t pad = pem.find("=\n");
  EXPECT_NE(pad, std::string::npos) << "the block ends without padding";
  if (pad == std::string::npos) return pem;
  // With one `=` the last data character is right before it, with two it is one further back. Its
  // low two bits, or low four, lie beyond the data. Flipping the lowest bit, as from A to B,
  // therefore changes the text but not the decoded bytes.
  std::size_t last = pem[pad - 1] == '=' ? pad - 2 : pad - 1;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  pem[last] = alphabet[alphabet.find(pem[last]) ^ 1];
  return pem;
}

// The caller has to give replacements of the same length, or adjust the lengths around them, since
// only the bytes found are changed.
std::string replacedOnce(std::string der, const std::string& from, const std::string& to) {
  std::size_t at = der.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) der.replace(at, from.size(), to);
  return der;
}

// `der` with the first byte of its serial number (after the version) set.
std::string withSerialByte(std::string der, char first) {
  // The six bytes are the version field of a version 3 certificate and the INTEGER tag of the
  // serial number. After them comes the serial's length byte, hence the `+ 1` to reach its first
  // content byte. A value of 0x90 has the top bit set, which makes the INTEGER negative.
  const std::string version("\xa0\x03\x02\x01\x02\x02", 6);
  std::size_t at = der.find(version);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) der[at + version.size() + 1] = first;
  return der;
}

// `der` with its version's [0] length written in the long form (0x81 0x03),
// the lengths around it grown by one byte.
std::string withLongFormLength(std::string der) {
  std::size_t at = der.find(std::string("\xa0\x03\x02\x01\x02", 5));
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return der;
  der.replace(at, 2, std::string("\xa0\x81\x03", 3));
  // Both enclosing SEQUENCEs use two length bytes (0x82 hi lo).
  for (std::size_t header : {std::size_t{0}, std::size_t{4}}) {
    EXPECT_EQ(static_cast<unsigned char>(der[header + 1]), 0x82);
    unsigned length = static_cast<unsigned char>(der[header + 2]) << 8 |
                      static_cast<unsigned char>(der[header + 3]);
    // Adding to the joined number carries from the low byte into the high one: 02 FF becomes 03
    // 00.
    ++length;
    der[header + 2] = static_cast<char>(length >> 8);
    der[header + 3] = static_cast<char>(length & 0xFF);
  }
  return der;
}

// `loads` states what the library's own load does; our load is compared with what the library
// really did, so the two kinds of failure can be told apart.
struct FileCase {
  const char* what;
  std::string content;
  bool loads;
};

TEST_F(CaFileTest, RefusesExactlyTheFilesTheLibrarysLoadRefuses) {
  Chains& c = chains();
  const std::string root = readFile(c.root.certPath());
  const std::string rootDer = firstPemBlockDer(root);
  const std::string leaf = readFile(c.addresses.certPath);
  const std::string leafDer = firstPemBlockDer(leaf);
  const std::string keyPem = readFile(c.dir.at("root/ca.key"));
  const std::string good = readFile(c.viaIntermediate.certPath);
  const std::string goodDer = firstPemBlockDer(good);
  std::string badBase64 = root;
  // The twentieth character of the first base64 line; `*` is not in the base64 alphabet.
  badBase64[badBase64.find('\n') + 20] = '*';
  std::string badPadding = rootDer;
  // Eight unused bits are more than a byte can leave over, so the decoder refuses the BIT STRING,
  // although the lengths are still right.
  badPadding[signatureBitsOffset(rootDer)] = '\x08';
  // Here the start line says CERTIFICATE and the end line another name, while `noEnd` below has no
  // end line.
  const std::string otherEnd = root.substr(0, root.find("-----END")) + "-----END X509 CRL-----\n";
  const std::string noEnd = root.substr(0, root.find("-----END"));
  const std::string bundle = readFile(kSystemBundle);
  // Names the library decodes inside a certificate though our quicker
  // readers do not: a Name with a primitive SEQUENCE tag, and the empty
  // Name with a long-form length, which does not decode on its own.
  const std::string primitiveName =
      testing::derElement(0x10, testing::derContents(testing::issuerNameBytes(rootDer)));
  // A length of zero written in two bytes, where DER allows only the one byte 00.
  const std::string longEmptyName("\x30\x81\x00", 3);
  // Goes after the certificate's own bytes inside the block, which is where a TRUSTED CERTIFICATE
  // carries its trust settings.
  const std::string serverAuthTrust("\x30\x0c\x30\x0a\x06\x08\x2b\x06\x01\x05\x05\x07\x03\x01", 14);

  // The rows show a few rules: text outside blocks does not matter, a file needs at least one
  // certificate or CRL, and one broken block of a kind the library reads refuses the whole file,
  // wherever it stands. A block of a kind the library skips counts for nothing. Rows that load
  // despite odd text or DER matter most, as there a stricter reader would wrongly refuse.
  const std::vector<FileCase> cases = {
      {"an empty file", "", false},
      {"text without any block", "no certificates here\n", false},
      {"one certificate", root, true},
      {"text around a certificate", "# comment\n" + root + "trailing text\n", true},
      {"a block the library skips, alone", pemOf("PUBLIC KEY", "\x30\x03\x02\x01\x01"), false},
      {"a block the library skips beside a certificate",
       pemOf("PUBLIC KEY", "\x30\x03\x02\x01\x01") + root, true},
      {"a start line without an end line", noEnd, false},
      {"a start line without an end line, then a certificate", noEnd + root, true},
      {"an end line of another name", otherEnd, false},
      {"broken base64", badBase64, false},
      {"a certificate block holding a private key", pemOf("CERTIFICATE", firstPemBlockDer(keyPem)),
       false},
      {"a certificate block holding a few bytes", pemOf("CERTIFICATE", "\x30\x03\x02\x01\x01"),
       false},
      {"a truncated certificate", pemOf("CERTIFICATE", rootDer.substr(0, rootDer.size() - 10)),
       false},
      {"bytes after the certificate inside its block",
       pemOf("CERTIFICATE", rootDer + "\x05\x00xyz"), true},
      {"the old block name", pemOf("X509 CERTIFICATE", rootDer), true},
      {"a subject that is no UTF-8",
       pemOf("CERTIFICATE", patched(goodDer, "good.test", '\xff', 0, 0x0c)), false},
      {"an issuer that is no UTF-8",
       pemOf("CERTIFICATE", patched(leafDer, "Scraper Test CA", '\xff', 0, 0x0c)), false},
      // A subject of another string type: the nine characters of good.test.
      {"a subject that is a PrintableString",
       pemOf("CERTIFICATE", retagged(goodDer, "good.test", testing::kPrintableTag)), true},
      {"a subject that is a VisibleString",
       pemOf("CERTIFICATE", retagged(goodDer, "good.test", testing::kVisibleTag)), false},
      {"a subject that is a BMPString of an odd length",
       pemOf("CERTIFICATE", retagged(goodDer, "good.test", testing::kBmpTag)), false},
      {"a subject that is a UniversalString of a length not a multiple of four",
       pemOf("CERTIFICATE", retagged(goodDer, "good.test", testing::kUniversalTag)), false},
      {"a subject that is a NumericString (of letters)",
       pemOf("CERTIFICATE", retagged(goodDer, "good.test", testing::kNumericTag)), true},
      {"an issuer that is a VisibleString",
       pemOf("CERTIFICATE", retagged(leafDer, "Scraper Test CA", testing::kVisibleTag)), false},
      {"a subject with an empty relative name", c.names.caWithEmptyRdn, true},
      {"a signature with nine unused bits", pemOf("CERTIFICATE", badPadding), false},
      {"a good certificate, then a broken one", root + pemOf("CERTIFICATE", rootDer.substr(0, 40)),
       false},
      {"a broken certificate, then a good one", pemOf("CERTIFICATE", rootDer.substr(0, 40)) + root,
       false},
      {"a CRL alone", c.rootCrl, true},
      {"a CRL block holding a certificate", pemOf("X509 CRL", rootDer), false},
      {"a TRUSTED CERTIFICATE alone", c.rootTrusted, true},
      {"a TRUSTED CERTIFICATE block holding a few bytes",
       pemOf("TRUSTED CERTIFICATE", "\x30\x03\x02\x01\x01"), false},
      {"a private key beside a certificate", keyPem + root, true},
      {"a private key alone", keyPem, false},
      {"a broken private key beside a certificate",
       pemOf("PRIVATE KEY", "\x30\x03\x02\x01\x01") + root, false},
      {"a certificate block with a header that is no Proc-Type",
       pemOf("CERTIFICATE", rootDer, "Comment: hello\n"), false},
      {"a certificate whose extension holds no valid value",
       readFile(c.dir.at("root/ca.pem")) + pemOf("CERTIFICATE", rootDer), true},
      // Text the canonical reader declines goes to the library's reader.
      {"CR LF line ends", withCrLf(root), true},
      {"base64 lines of 76 characters", rewrapped(root, 76), true},
      {"base64 lines of 63 characters", rewrapped(root, 63), true},
      {"a line of dashes before a certificate", "-----\n" + root, true},
      {"blanks after the start line",
       replaced(root, "CERTIFICATE-----\n", "CERTIFICATE-----  \n", 1), true},
      {"an empty line inside a block", replaced(root, "\n", "\n\n", 3), false},
      {"padding inside the data", replaced(root, "\n", "=\n", 2), false},
      {"set bits beyond the data", bitsBeyondTheData(withPaddedBase64(rootDer)), true},
      {"a NUL byte between blocks", root + std::string("\0 \n", 3) + root, true},
      // Certificates the strict shape declines go to the library's items.
      {"a negative serial number", pemOf("CERTIFICATE", withSerialByte(rootDer, '\x90')), true},
      {"a length in a longer form than needed", pemOf("CERTIFICATE", withLongFormLength(rootDer)),
       true},
      {"a critical flag written as false",
       pemOf("CERTIFICATE", replacedOnce(rootDer, "\x06\x03\x55\x1d\x13\x01\x01\xff",
                                         std::string("\x06\x03\x55\x1d\x13\x01\x01\x00", 8))),
       true},
      // What the quicker readers decline, the library's decoder decides.
      {"issuer and subject with a primitive SEQUENCE tag",
       pemOf("CERTIFICATE", testing::withNameBytes(rootDer, primitiveName, primitiveName)) + root, true},
      {"a subject with a primitive SEQUENCE tag",
       pemOf("CERTIFICATE", testing::withNameBytes(rootDer, "", primitiveName)), true},
      {"the empty issuer with a long-form length",
       pemOf("CERTIFICATE", testing::withNameBytes(rootDer, longEmptyName, "")) + root, true},
      {"the empty subject with a long-form length",
       pemOf("CERTIFICATE", testing::withNameBytes(rootDer, "", longEmptyName)), true},
      {"a TRUSTED CERTIFICATE of the empty subject with a long-form length",
       pemOf("TRUSTED CERTIFICATE", testing::withNameBytes(rootDer, "", longEmptyName) + serverAuthTrust) + root,
       true},
      {"a TRUSTED CERTIFICATE with a primitive SEQUENCE tag",
       pemOf("TRUSTED CERTIFICATE", testing::withNameBytes(rootDer, primitiveName, primitiveName)), true},
      {"the system's bundle", bundle, !bundle.empty()},
      {"the system's bundle, then a broken certificate",
       bundle + pemOf("CERTIFICATE", rootDer.substr(0, 40)), false},
  };
  // Each row overwrites the same file and loads it into two new stores, so nothing carries over
  // from the row before.
  for (const FileCase& fileCase : cases) {
    SCOPED_TRACE(fileCase.what);
    std::string path = c.dir.write("case.pem", fileCase.content);
    bool plain = false;
    bool lazy = false;
    Store a = plainStore(path, plain);
    Store b = lazyStore(path, lazy);
    // This line pins the library's behaviour and the next the agreement with it. If only this one
    // fails, the library decides differently from the table and our load follows it.
    EXPECT_EQ(plain, fileCase.loads) << "the library's own load";
    EXPECT_EQ(lazy, plain);
  }
  // Starts as true, so the check below proves that the load set it to false.
  bool lazy = true;
  lazyStore(c.dir.at("no-such-file.pem"), lazy);
  EXPECT_FALSE(lazy) << "a file that is not there";
}

// ---------------------------------------------------------------------------
// What verifications decide.

struct Verdict {
  // The fields are what a caller can see of a verification. Comparing them all catches a store
  // that reaches the same result through another chain or with another error.
  int result = 0;
  int error = 0;
  int depth = 0;
  std::string errorText;
  std::vector<std::string> chain;  // DER of each certificate of the chain built

  // The default compares each member, the DER of the chain included, and takes in a member added
  // later.
  bool operator==(const Verdict&) const = default;
};

// Lets the test library print a verdict when a comparison fails. The chain is shown by its length
// only, so two verdicts that print alike may still differ in a certificate of the chain.
std::ostream& operator<<(std::ostream& out, const Verdict& v) {
  return out << "result " << v.result << ", error " << v.error << " (" << v.errorText
             << ") at depth " << v.depth << ", chain of " << v.chain.size();
}

// The certificates are read from disk at each call, so calls for different stores, or from several
// threads, share no certificate object, only the store.
Verdict verify(X509_STORE* store, const std::string& leafPath,
               const std::vector<std::string>& untrustedPaths, unsigned long flags) {
  Cert leaf = readCert(leafPath);
  // The stack owns its certificates: `release` below passes each one over, and the deleter frees
  // them together with the stack.
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
      sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
  for (const std::string& path : untrustedPaths) sk_X509_push(untrusted.get(), readCert(path).release());
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                     X509_STORE_CTX_free);
  EXPECT_EQ(X509_STORE_CTX_init(context.get(), store, leaf.get(), untrusted.get()), 1);
  // As the TLS library sets up the verification of a server's chain.
  X509_STORE_CTX_set_default(context.get(), "ssl_server");
  // The flags are added to those the defaults have set; a row without flags leaves them alone.
  if (flags != 0) X509_STORE_CTX_set_flags(context.get(), flags);
  Verdict v;
  // The result is 1 for a verified chain and 0 or less otherwise. The error, depth and chain have
  // to be read after this call and before the context is freed.
  v.result = X509_verify_cert(context.get());
  v.error = X509_STORE_CTX_get_error(context.get());
  v.depth = X509_STORE_CTX_get_error_depth(context.get());
  v.errorText = X509_verify_cert_error_string(v.error);
  // The chain belongs to the context, so it is copied as DER and not freed here. It can be there
  // after a failed verification too, and is then compared as well.
  if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get())) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      // Starts as null so that the encoder allocates the buffer itself, which is then freed with
      // OPENSSL_free.
      unsigned char* der = nullptr;
      int length = i2d_X509(sk_X509_value(chain, i), &der);
      v.chain.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
      OPENSSL_free(der);
    }
  }
  // A refused chain may leave errors queued, which would trip the check in `lazyStore` for the
  // next row.
  ERR_clear_error();
  return v;
}

// `expectedError` keeps the table honest: without it, two stores that fail in the same way for a
// wrong reason would count as agreement.
struct ChainCase {
  const char* what;
  std::vector<std::string> caFile;  // PEM texts, in file order
  std::string leaf;
  std::vector<std::string> untrusted;
  int expectedError;  // X509_V_OK when the chain verifies
  unsigned long flags = 0;
};

TEST_F(CaFileTest, EveryChainGetsTheSameVerdictFromBothStores) {
  Chains& c = chains();
  auto pem = [](const std::string& path) { return readFile(path); };
  const std::string root = pem(c.root.certPath());
  const std::string twinA = pem(c.twinA.certPath());
  const std::string twinB = pem(c.twinB.certPath());
  const std::string renewed = pem(c.renewed.certPath());
  const std::string renewedExpired = pem(c.renewedExpired.certPath);
  const std::string crossRoot = pem(c.crossRoot.certPath());
  const std::string inter = c.intermediate.certPath();
  const std::string constrained = c.constrained.certPath();
  const std::string cross = c.crossByRoot.certPath;
  const NameVariants& n = c.names;
  // The root again under names that only the library's decoder reads.
  const std::string rootDer = firstPemBlockDer(root);
  const std::string primitiveName =
      testing::derElement(0x10, testing::derContents(testing::issuerNameBytes(rootDer)));
  const std::string longEmptyName("\x30\x81\x00", 3);
  // The root's certificate under three pairs of odd names, one of them in a TRUSTED CERTIFICATE
  // block. Put before and after the real root, they test that such entries neither hide it nor
  // stop the search.
  const std::string oddNames =
      pemOf("CERTIFICATE", testing::withNameBytes(rootDer, primitiveName, primitiveName)) +
      pemOf("TRUSTED CERTIFICATE", testing::withNameBytes(rootDer, "", longEmptyName)) +
      pemOf("CERTIFICATE", testing::withNameBytes(rootDer, longEmptyName, ""));

  // Order in the file matters in several rows. The store keeps the first of two copies of one
  // certificate, so the plain root before the rejecting block verifies, and the rejecting block
  // first gives X509_V_ERR_CERT_REJECTED. For CAs that share only a name, both stay and either
  // order must verify.
  const std::vector<ChainCase> cases = {
      {"leaf with an intermediate", {root}, c.viaIntermediate.certPath, {inter}, X509_V_OK},
      {"leaf without its intermediate",
       {root},
       c.viaIntermediate.certPath,
       {},
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"the intermediate in the file",
       {root, pem(inter)},
       c.viaIntermediate.certPath,
       {},
       X509_V_OK},
      {"the root after certificates of names only the library's decoder reads",
       {oddNames, root},
       c.viaIntermediate.certPath,
       {inter},
       X509_V_OK},
      {"the root before them", {root, oddNames}, c.viaIntermediate.certPath, {inter}, X509_V_OK},
      {"cross-signed root, only the signer trusted",
       {root},
       c.byCross.certPath,
       {cross},
       X509_V_OK},
      {"cross-signed root, both trusted",
       {crossRoot, root},
       c.byCross.certPath,
       {cross},
       X509_V_OK},
      {"cross-signed root, itself trusted", {crossRoot}, c.byCross.certPath, {cross}, X509_V_OK},
      {"two CAs of one name, the first signed", {twinA, twinB}, c.byTwinA.certPath, {}, X509_V_OK},
      {"two CAs of one name, the second signed", {twinA, twinB}, c.byTwinB.certPath, {}, X509_V_OK},
      {"two CAs of one name, the other order", {twinB, twinA}, c.byTwinB.certPath, {}, X509_V_OK},
      {"two CAs of one name, no key id in the leaf",
       {twinA, twinB},
       c.byTwinBNoKeyId.certPath,
       {},
       X509_V_OK},
      {"two CAs of one name, no key id, the signer first",
       {twinB, twinA},
       c.byTwinBNoKeyId.certPath,
       {},
       X509_V_OK},
      {"an expired root before a valid one",
       {renewedExpired, renewed},
       c.byRenewed.certPath,
       {},
       X509_V_OK},
      {"an expired root after a valid one",
       {renewed, renewedExpired},
       c.byRenewed.certPath,
       {},
       X509_V_OK},
      {"only the expired root",
       {renewedExpired},
       c.byRenewed.certPath,
       {},
       X509_V_ERR_CERT_HAS_EXPIRED},
      {"an expired leaf", {root}, c.expiredLeaf.certPath, {}, X509_V_ERR_CERT_HAS_EXPIRED},
      {"name constraints kept", {root}, c.inside.certPath, {constrained}, X509_V_OK},
      {"a name outside the constraints",
       {root},
       c.outsideName.certPath,
       {constrained},
       X509_V_ERR_PERMITTED_VIOLATION},
      {"an address outside the constraints",
       {root},
       c.outsideAddress.certPath,
       {constrained},
       X509_V_ERR_PERMITTED_VIOLATION},
      {"IP subject alternative names", {root}, c.addresses.certPath, {}, X509_V_OK},
      {"a chain that leads to no CA of the file",
       {root, twinA},
       c.byRogue.certPath,
       {},
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"a self-signed leaf",
       {root},
       c.selfSigned.certPath,
       {},
       X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"a root whose trust settings reject serverAuth",
       {c.rootRejected},
       c.addresses.certPath,
       {},
       X509_V_ERR_CERT_REJECTED},
      {"a rejecting block after the plain block of the root",
       {root, c.rootRejected},
       c.addresses.certPath,
       {},
       X509_V_OK},
      {"a rejecting block before the plain block of the root",
       {c.rootRejected, root},
       c.addresses.certPath,
       {},
       X509_V_ERR_CERT_REJECTED},
      {"a trusting block of the root", {c.rootTrusted}, c.addresses.certPath, {}, X509_V_OK},
      {"a CRL that revokes the leaf, checked",
       {root, c.rootCrl},
       c.addresses.certPath,
       {},
       X509_V_ERR_CERT_REVOKED,
       X509_V_FLAG_CRL_CHECK},
      {"a CRL that revokes another leaf, checked",
       {root, c.rootCrl},
       c.byRoot.certPath,
       {},
       X509_V_OK,
       X509_V_FLAG_CRL_CHECK},
      {"no CRL of the leaf's issuer, checked",
       {root, c.rootCrl},
       c.viaIntermediate.certPath,
       {inter},
       X509_V_ERR_UNABLE_TO_GET_CRL,
       X509_V_FLAG_CRL_CHECK},
      {"a CRL, not checked", {root, c.rootCrl}, c.addresses.certPath, {}, X509_V_OK},
      // The issuer name of the leaf spells the CA's subject another way.
      {"an issuer name of the same bytes", {n.ca}, n.sameName, {}, X509_V_OK},
      {"an issuer name in other ASCII case", {n.ca}, n.otherCase, {}, X509_V_OK},
      {"an issuer name with other white space", {n.ca}, n.otherSpaces, {}, X509_V_OK},
      {"an issuer name of other string types", {n.ca}, n.otherTypes, {}, X509_V_OK},
      {"an issuer name with a relative name in the other order",
       {n.ca},
       n.otherOrder,
       {},
       X509_V_OK},
      {"an issuer name with an empty relative name", {n.ca}, n.withEmptyRdn, {}, X509_V_OK},
      {"a CA subject with an empty relative name", {n.caWithEmptyRdn}, n.sameName, {}, X509_V_OK},
      {"a CA subject with an empty relative name, the issuer in other case",
       {n.caWithEmptyRdn},
       n.otherCase,
       {},
       X509_V_OK},
      {"an issuer name in other case beyond ASCII",
       {n.ca},
       n.otherCaseBeyondAscii,
       {},
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"an issuer name with the relative name split in two",
       {n.ca},
       n.split,
       {},
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  const std::string bundle = readFile(kSystemBundle);
  for (const ChainCase& chainCase : cases) {
    SCOPED_TRACE(chainCase.what);
    // Each file also holds the system's bundle, as the program's store does.
    std::string file = bundle;
    // The blocks follow the system's bundle in the order of the row, which the rows on twins,
    // expired roots and trust settings depend on.
    for (const std::string& block : chainCase.caFile) file += block;
    std::string path = c.dir.write("chain-case.pem", file);
    bool plainLoaded = false;
    bool lazyLoaded = false;
    Store plain = plainStore(path, plainLoaded);
    Store lazy = lazyStore(path, lazyLoaded);
    // An assertion, since verdicts from a store that did not load would say nothing.
    ASSERT_TRUE(plainLoaded && lazyLoaded);
    // The library's store answers first and is held against the table; our store is then held
    // against this verdict, with its error text, depth and chain.
    Verdict expected = verify(plain.get(), chainCase.leaf, chainCase.untrusted, chainCase.flags);
    EXPECT_EQ(expected.error, chainCase.expectedError) << expected;
    // The store is still empty of certificates at this point, so this verification has to go
    // through the lookup.
    Verdict first = verify(lazy.get(), chainCase.leaf, chainCase.untrusted, chainCase.flags);
    EXPECT_EQ(first, expected);
    // Once the certificates are in the store, again the same.
    Verdict again = verify(lazy.get(), chainCase.leaf, chainCase.untrusted, chainCase.flags);
    EXPECT_EQ(again, expected);
  }
}

// ---------------------------------------------------------------------------
// What gets decoded, and asking twice.

std::size_t decodedCount(CaFileIndex& index) {
  // Walks the index without a lock, so no verification may run at the same time; the thread test
  // joins its threads first.
  std::size_t count = 0;
  for (const CaFileCertificate& certificate : index.certificates()) count += certificate.decoded != nullptr;
  return count;
}

// Reads the store's list in place, without a lock. CRLs in the list give a null certificate and
// are passed over.
int objectsNamed(X509_STORE* store, const X509_NAME* name) {
  int count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    count += certificate != nullptr && X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0;
  }
  return count;
}

TEST_F(CaFileTest, AVerificationDecodesOnlyTheCertificatesOfTheNamesItAsksFor) {
  Chains& c = chains();
  // The root stands between the twins, so the two certificates of one name are not neighbours in
  // the file and both must still be found.
  std::string path = c.dir.write("decoded.pem", readFile(kSystemBundle) + readFile(c.twinA.certPath()) +
                                                    readFile(c.root.certPath()) +
                                                    readFile(c.twinB.certPath()));
  auto owned = std::make_unique<CaFileIndex>(readFile(path));
  // Taken before `owned` is moved into the store. The index then lives as long as the store's
  // lookup, so the reference is valid while `store` is.
  CaFileIndex& index = *owned;
  ASSERT_EQ(index.verdict(), CaFileVerdict::cfIndexed);
  Store store(X509_STORE_new());
  ASSERT_TRUE(addCaFileLookup(store.get(), std::move(owned)));
  EXPECT_EQ(decodedCount(index), 0U);
  // Adding the lookup puts nothing into the store; the certificates come in when a name is asked
  // for.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())), 0);

  EXPECT_EQ(verify(store.get(), c.viaIntermediate.certPath, {c.intermediate.certPath()}, 0).error,
            X509_V_OK);
  // The intermediate comes with the chain and is not in the file, so the root is the only
  // certificate of the file whose name matches.
  EXPECT_EQ(decodedCount(index), 1U) << "the root alone";
  EXPECT_EQ(verify(store.get(), c.byTwinB.certPath, {}, 0).error, X509_V_OK);
  // One root and two twins make three. Twin A did not sign the leaf but has the name asked for, so
  // it is decoded with twin B.
  EXPECT_EQ(decodedCount(index), 3U) << "and both twins";

  // Asking the store again for a name, and asking the lookup itself again,
  // puts nothing more in: the two twins stay two.
  Cert twin = readCert(c.twinB.certPath());
  const X509_NAME* name = X509_get_subject_name(twin.get());
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                     X509_STORE_CTX_free);
  // No leaf is given, because the context only serves to ask the store for certificates by name.
  ASSERT_EQ(X509_STORE_CTX_init(context.get(), store.get(), nullptr, nullptr), 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The call returns a new stack with a reference of its own to each certificate, so both the
    // stack and the references are released.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> found(
        X509_STORE_CTX_get1_certs(context.get(), name),
        [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    ASSERT_TRUE(found);
    EXPECT_EQ(sk_X509_num(found.get()), 2);
    EXPECT_EQ(objectsNamed(store.get(), name), 2);
    // The store hands back the lookup it has for the method.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), caFileLookupMethod());
    ASSERT_NE(lookup, nullptr);
    X509_OBJECT* object = X509_OBJECT_new();
    // Asks the lookup directly and so goes round the store's own search, which would otherwise
    // answer from the certificates it already holds. The count after it shows that even this adds
    // no second copy.
    ASSERT_EQ(X509_LOOKUP_by_subject(lookup, X509_LU_X509, name, object), 1);
    X509* lent = X509_OBJECT_get0_X509(object);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(lent), name), 0);
    X509_up_ref(lent);  // lent, as the store's own lookups lend: the object holds no reference
    X509_OBJECT_free(object);
    EXPECT_EQ(objectsNamed(store.get(), name), 2);
  }
  EXPECT_EQ(decodedCount(index), 3U);
}

// Counts decoded subject names, which is a separate step from decoding a whole certificate as
// counted by `decodedCount`.
std::size_t subjectsDecoded(CaFileIndex& index) {
  std::size_t count = 0;
  for (const CaFileCertificate& certificate : index.certificates())
    count += certificate.subject != nullptr;
  return count;
}

TEST_F(CaFileTest, ASubjectIsDecodedOnlyWhenALookupComparesIt) {
  Chains& c = chains();
  auto owned =
      std::make_unique<CaFileIndex>(readFile(c.twinA.certPath()) + readFile(c.root.certPath()) +
                                    c.names.caWithEmptyRdn + readFile(c.twinB.certPath()));
  CaFileIndex& index = *owned;
  ASSERT_EQ(index.verdict(), CaFileVerdict::cfIndexed);
  // That name has no strict form and so no hash to search by; its subject is decoded when the
  // index is built. The other three wait.
  EXPECT_EQ(subjectsDecoded(index), 1U) << "only the subject with an empty relative name";
  Store store(X509_STORE_new());
  ASSERT_TRUE(addCaFileLookup(store.get(), std::move(owned)));
  EXPECT_EQ(verify(store.get(), c.byTwinB.certPath, {}, 0).error, X509_V_OK);
  // One from the start and two twins make three: both twins match the name asked for and are
  // compared. The root's subject has another name and is still not decoded.
  EXPECT_EQ(subjectsDecoded(index), 3U) << "and the twins'";
  EXPECT_EQ(verify(store.get(), c.viaIntermediate.certPath, {c.intermediate.certPath()}, 0).error,
            X509_V_OK);
  EXPECT_EQ(subjectsDecoded(index), 4U) << "and the root's";
}

// Clients in several threads verify through one store: the lookups they set
// off at the same moment decode and add each certificate once.
TEST_F(CaFileTest, ThreadsVerifyingAtOnceDecodeEachCertificateOnce) {
  Chains& c = chains();
  std::string path = c.dir.write("threads.pem", readFile(kSystemBundle) + readFile(c.twinA.certPath()) +
                                                    readFile(c.root.certPath()) +
                                                    readFile(c.twinB.certPath()));
  Cert root = readCert(c.root.certPath());
  Cert twin = readCert(c.twinB.certPath());
  // Even threads ask for the root and odd ones for the twins, so four threads compete for each
  // name while the two groups run beside each other.
  constexpr int kThreads = 8;
  // Only the first lookups of a store can collide, as later ones find the certificates in place.
  // Each round therefore starts with a new index and a new store.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto owned = std::make_unique<CaFileIndex>(readFile(path));
    CaFileIndex& index = *owned;
    Store store(X509_STORE_new());
    ASSERT_TRUE(addCaFileLookup(store.get(), std::move(owned)));
    // Sized before the threads start, so the vector does not move and each thread writes its own
    // element without a lock.
    std::vector<Verdict> verdicts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop changes it while the threads run; the rest is
      // captured by reference and outlives the threads through the joins below.
      threads.emplace_back([&, t] {
        verdicts[t] = t % 2 == 0
                          ? verify(store.get(), c.viaIntermediate.certPath, {c.intermediate.certPath()}, 0)
                          : verify(store.get(), c.byTwinB.certPath, {}, 0);
      });
    }
    // The verdicts, the index and the store are read without locks from here on, which needs the
    // threads to be finished.
    for (std::thread& thread : threads) thread.join();
    for (const Verdict& verdict : verdicts) EXPECT_EQ(verdict.error, X509_V_OK) << verdict;
    EXPECT_EQ(decodedCount(index), 3U) << "the root and both twins, once each";
    // The index count alone would not show a certificate added to the store twice, so the store's
    // own list is counted as well.
    EXPECT_EQ(objectsNamed(store.get(), X509_get_subject_name(root.get())), 1);
    EXPECT_EQ(objectsNamed(store.get(), X509_get_subject_name(twin.get())), 2);
  }
}

}  // namespace
}  // namespace scraper
