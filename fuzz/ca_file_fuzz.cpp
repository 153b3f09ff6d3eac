// CA file bytes -> the CA file index and the store it serves, against the
// TLS library's own reading of the same bytes.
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
// a store served by the index answers each name with as many certificates
// as a store loaded the library's way, asked twice. Names (the input read
// as a run of DER elements, and the names of the library's certificates):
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

// What the library's load reads: its certificates (decoded) and its CRLs
// counted; null when its reader fails.
struct LibraryRead {
  STACK_OF(X509_INFO)* infos = nullptr;
  std::vector<X509*> certificates;
  std::size_t crls = 0;
  ~LibraryRead() { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

void readTheLibrarysWay(const std::uint8_t* data, std::size_t size, LibraryRead& read) {
  Bio bio = memoryBio(data, size);
  read.infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, const_cast<char*>(""));
  for (int i = 0; read.infos != nullptr && i < sk_X509_INFO_num(read.infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(read.infos, i);
    if (info->x509 != nullptr) read.certificates.push_back(info->x509);
    if (info->crl != nullptr) ++read.crls;
  }
  ERR_clear_error();
}

std::size_t certificatesNamed(X509_STORE* store, const X509_NAME* name) {
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                     X509_STORE_CTX_free);
  if (!context || X509_STORE_CTX_init(context.get(), store, nullptr, nullptr) != 1) return 0;
  STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(context.get(), name);
  std::size_t count = found != nullptr ? static_cast<std::size_t>(sk_X509_num(found)) : 0;
  sk_X509_pop_free(found, X509_free);
  ERR_clear_error();
  return count;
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
  auto index =
      std::make_unique<CaFileIndex>(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(ERR_peek_error() == 0, "the index leaves errors queued");
  LibraryRead library;
  readTheLibrarysWay(data, size, library);
  bool libraryLoads = library.infos != nullptr && (!library.certificates.empty() || library.crls > 0);

  if (index->verdict() == CaFileVerdict::cfNeedsPlainLoad) return;
  FUZZ_CHECK((index->verdict() == CaFileVerdict::cfIndexed) == libraryLoads, "verdict");
  if (!libraryLoads) return;
  std::vector<const X509_NAME*> names;
  for (X509* certificate : library.certificates) {
    names.push_back(X509_get_subject_name(certificate));
    names.push_back(X509_get_issuer_name(certificate));
  }
  checkNameHashes(names);

  FUZZ_CHECK(index->crls().size() == library.crls, "CRL count");
  std::span<CaFileCertificate> all = index->certificates();
  FUZZ_CHECK(all.size() == library.certificates.size(), "certificate count");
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
  for (X509* certificate : library.certificates) expected.push_back(derOf(certificate));
  std::sort(indexed.begin(), indexed.end());
  std::sort(expected.begin(), expected.end());
  FUZZ_CHECK(indexed == expected, "the certificates differ from the library's");

  // The stores: the library's way and served by the index.
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> plain(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> served(X509_STORE_new(), X509_STORE_free);
  for (X509* certificate : library.certificates) X509_STORE_add_cert(plain.get(), certificate);
  ERR_clear_error();
  FUZZ_CHECK(addCaFileLookup(served.get(), std::move(index)), "the lookup is refused");
  for (std::size_t i = 0; i < library.certificates.size() && i < 8; ++i) {
    const X509_NAME* name = X509_get_subject_name(library.certificates[i]);
    std::size_t want = certificatesNamed(plain.get(), name);
    FUZZ_CHECK(certificatesNamed(served.get(), name) == want, "served count");
    FUZZ_CHECK(certificatesNamed(served.get(), name) == want, "served count, asked again");
  }
}

}  // namespace
}  // namespace scraper::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scraper::fuzz::check(data, size);
  return 0;
}
