// CA file bytes -> the CA file index and the store it serves, against the
// TLS library's own reading of the same bytes.
//
// An input whose first byte is 0xCA is not a file but the choices of the
// bundle generator (tests/support/ca_bundle_generator.h), which writes the
// file from them: libFuzzer's mutations then change certificates, names,
// trust settings and CRLs element by element. Either way the file is
// checked as follows.
//
// Invariants beyond "no crash": DER that the strict certificate reader takes,
// with names that decode, decodes through the library with the same names; text that the canonical
// reader takes reads to the same blocks through the library's PEM reader;
// the index refuses exactly the inputs the
// library's reader refuses or finds no certificate and no CRL in (inputs
// only the library's own load models are passed over); an indexed input
// holds the library's certificates, each once per block, each decoding
// whole to the bytes the library decoded, under the subject the library
// reads; a name finds exactly the certificates of its name, in file order;
// a store served by the index answers every name of the file (subjects,
// issuers, CRL issuers) as a store loaded the library's way does: the same
// certificates in the same order with the same trust settings, and the
// same CRLs, asked twice. Names (the input read
// as a run of DER elements, and the names of the library's certificates
// and CRLs):
// one that the strict name hash takes decodes through the library, and
// two that the library's comparison calls equal have the same hash.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/ca_bundle_generator.h"
#include "support/ca_store_answers.h"
#include "trust/ca_file_index.h"
#include "trust/ca_file_lookup.h"
#include "trust/canonical_pem.h"
#include "trust/certificate_shape.h"
#include "trust/der_reader.h"
#include "trust/name_hash.h"

namespace scraper::fuzz {
namespace {

using Bio = std::unique_ptr<BIO, int (*)(BIO*)>;

Bio memoryBio(const std::uint8_t* data, std::size_t size) {
  return Bio(BIO_new_mem_buf(data, static_cast<int>(size)), BIO_free);
}

std::string derOf(X509* certificate) {
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  std::string bytes;
  if (length > 0) bytes.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// Text that the canonical reader takes reads to the same blocks through the
// library's PEM reader, each without a header.
void checkCanonicalReading(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<CanonicalPemBlock> blocks;
  std::string bytes;
  if (!readCanonicalPem(text, blocks, bytes)) return;
  Bio bio = memoryBio(data, size);
  for (const CanonicalPemBlock& block : blocks) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* decoded = nullptr;
    long length = 0;
    FUZZ_CHECK(PEM_read_bio(bio.get(), &name, &header, &decoded, &length) == 1, block.name);
    bool same = block.name == name && header[0] == '\0' &&
                std::string_view(reinterpret_cast<char*>(decoded), static_cast<std::size_t>(length)) ==
                    std::string_view(bytes).substr(block.offset, block.length);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(decoded);
    FUZZ_CHECK(same, block.name);
  }
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* decoded = nullptr;
  long length = 0;
  bool more = PEM_read_bio(bio.get(), &name, &header, &decoded, &length) == 1;
  bool cleanEnd = more || ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(decoded);
  ERR_clear_error();
  FUZZ_CHECK(!more && cleanEnd, "the library reads more after the canonical blocks");
}

std::string_view derOfName(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (X509_NAME_get0_der(name, &der, &length) != 1) return {};
  return {reinterpret_cast<const char*>(der), length};
}

bool decodesAsName(std::string_view bytes) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(bytes.size()));
  X509_NAME_free(name);
  ERR_clear_error();
  return name != nullptr;
}

// DER that the strict certificate reader takes, with names that decode
// (the reader leaves them to its caller), decodes as a certificate through
// the library, with the same name bytes.
void checkStrictShape(const std::uint8_t* data, std::size_t size) {
  CertificateNames names;
  if (!readStrictCertificate({reinterpret_cast<const char*>(data), size}, names)) return;
  if (!decodesAsName(names.issuer) || !decodesAsName(names.subject)) return;
  const unsigned char* cursor = data;
  std::unique_ptr<X509, void (*)(X509*)> decoded(d2i_X509(nullptr, &cursor, static_cast<long>(size)),
                                                 X509_free);
  ERR_clear_error();
  FUZZ_CHECK(decoded != nullptr, "the strict shape does not decode");
  FUZZ_CHECK(derOfName(X509_get_issuer_name(decoded.get())) == names.issuer, "issuer bytes");
  FUZZ_CHECK(derOfName(X509_get_subject_name(decoded.get())) == names.subject, "subject bytes");
}

// Names that the library's comparison calls equal have the same hash, when
// both have one.
void checkNameHashes(const std::vector<const X509_NAME*>& names) {
  std::vector<std::optional<std::uint64_t>> hashes;
  for (const X509_NAME* name : names) hashes.push_back(strictNameHash(derOfName(name)));
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (!hashes[i] || !hashes[j] || X509_NAME_cmp(names[i], names[j]) != 0) continue;
      FUZZ_CHECK(*hashes[i] == *hashes[j], "names equal by the library's comparison hash apart");
    }
  }
}

// The input as a run of DER elements: each that the strict name hash takes
// decodes through the library, whole; the names among them hash as they compare.
void checkNameElements(const std::uint8_t* data, std::size_t size) {
  DerReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::unique_ptr<X509_NAME, void (*)(X509_NAME*)>> decoded;
  for (int count = 0; count < 16 && !in.empty(); ++count) {
    std::string_view contents;
    std::string_view element;
    if (!in.read(in.nextTag(), contents, &element)) break;
    const auto* cursor = reinterpret_cast<const unsigned char*>(element.data());
    X509_NAME* name = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(element.size()));
    ERR_clear_error();
    bool whole = name != nullptr &&
                 cursor == reinterpret_cast<const unsigned char*>(element.data() + element.size());
    if (strictNameHash(element)) FUZZ_CHECK(whole, "a name of the strict form does not decode");
    if (name != nullptr) decoded.emplace_back(name, X509_NAME_free);
  }
  std::vector<const X509_NAME*> names;
  for (const auto& name : decoded) names.push_back(name.get());
  checkNameHashes(names);
}

void check(const std::uint8_t* data, std::size_t size) {
  checkStrictShape(data, size);
  checkNameElements(data, size);
  checkCanonicalReading(data, size);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto index = std::make_unique<CaFileIndex>(text);
  FUZZ_CHECK(ERR_peek_error() == 0, "the index leaves errors queued");
  testing::LibraryReading library(text);
  bool libraryLoads =
      library.read() && (!library.certificates().empty() || !library.crls().empty());

  if (index->verdict() == CaFileVerdict::cfNeedsPlainLoad) return;
  FUZZ_CHECK((index->verdict() == CaFileVerdict::cfIndexed) == libraryLoads, "verdict");
  if (!libraryLoads) return;
  checkNameHashes(library.names());

  FUZZ_CHECK(index->crls().size() == library.crls().size(), "CRL count");
  std::span<CaFileCertificate> all = index->certificates();
  FUZZ_CHECK(all.size() == library.certificates().size(), "certificate count");
  std::vector<std::string> indexed;
  for (CaFileCertificate& certificate : all) {
    X509* decoded = index->decode(certificate);
    FUZZ_CHECK(decoded != nullptr, "an indexed certificate does not decode");
    const X509_NAME* subject = index->subject(certificate);
    FUZZ_CHECK(subject != nullptr, "an indexed subject does not decode");
    FUZZ_CHECK(X509_NAME_cmp(subject, X509_get_subject_name(decoded)) == 0, "subject");
    indexed.push_back(derOf(decoded));
  }
  for (CaFileCertificate& certificate : all) {
    const X509_NAME* name = index->subject(certificate);
    std::vector<CaFileCertificate*> expected;
    for (CaFileCertificate& other : all) {
      if (X509_NAME_cmp(index->subject(other), name) == 0) expected.push_back(&other);
    }
    FUZZ_CHECK(index->withSubject(name) == expected, "a name finds other certificates than its own");
  }
  std::vector<std::string> expected;
  for (X509* certificate : library.certificates()) expected.push_back(derOf(certificate));
  std::sort(indexed.begin(), indexed.end());
  std::sort(expected.begin(), expected.end());
  FUZZ_CHECK(indexed == expected, "the certificates differ from the library's");

  // The stores: filled the library's way (X509_load_cert_crl_file adds what
  // its reader read, in file order) and served by the index.
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> plain(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> served(X509_STORE_new(), X509_STORE_free);
  for (X509* certificate : library.certificates()) X509_STORE_add_cert(plain.get(), certificate);
  for (X509_CRL* crl : library.crls()) X509_STORE_add_crl(plain.get(), crl);
  ERR_clear_error();
  FUZZ_CHECK(addCaFileLookup(served.get(), std::move(index)), "the lookup is refused");
  std::vector<std::string> answers = testing::storeAnswers(plain.get(), library.names());
  FUZZ_CHECK(testing::storeAnswers(served.get(), library.names()) == answers, "served answers");
  FUZZ_CHECK(testing::storeAnswers(served.get(), library.names()) == answers,
             "served answers, asked again");
}

}  // namespace
}  // namespace scraper::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint8_t kGeneratorChoices = 0xCA;
  if (size > 0 && data[0] == kGeneratorChoices) {
    scraper::testing::ByteChoices choices({data + 1, size - 1});
    std::string bundle = scraper::testing::generateCaBundle(choices);
    scraper::fuzz::check(reinterpret_cast<const std::uint8_t*>(bundle.data()), bundle.size());
    return 0;
  }
  scraper::fuzz::check(data, size);
  return 0;
}
