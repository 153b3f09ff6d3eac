#include "trust/ca_file_index.h"

#include "trust/canonical_pem.h"
#include "trust/certificate_shape.h"
#include "trust/name_hash.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

// A certificate's shape as the library decodes it, made of the library's own
// items, except that the public key stays its algorithm and its bit string:
// the library's certificate decoder would go on to decode the key, but it
// drops every failure of that step, so what this shape takes a whole decode
// takes too, at a tenth of the cost. The issuer is kept as its bytes: most CA
// certificates name themselves, and the same bytes as the subject's decode
// the same way (issuerDecodes decodes any others). Whatever this shape does
// not take goes to the library's whole decoder, which has the last word.
namespace {

struct CheckedPublicKey {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* key;
};

struct CheckedTbs {
  ASN1_INTEGER* version;
  ASN1_INTEGER* serial;
  X509_ALGOR* signature;
  ASN1_TYPE* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  CheckedPublicKey* key;
  ASN1_BIT_STRING* issuerUid;
  ASN1_BIT_STRING* subjectUid;
  STACK_OF(X509_EXTENSION) * extensions;
};

struct CheckedCertificate {
  CheckedTbs* tbs;
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* signature;
};

}  // namespace

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wold-style-cast"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif

// clang-format off
ASN1_SEQUENCE(CheckedPublicKey) = {
  ASN1_SIMPLE(CheckedPublicKey, algorithm, X509_ALGOR),
  ASN1_SIMPLE(CheckedPublicKey, key, ASN1_BIT_STRING)
} ASN1_SEQUENCE_END(CheckedPublicKey)

ASN1_SEQUENCE(CheckedTbs) = {
  ASN1_EXP_OPT(CheckedTbs, version, ASN1_INTEGER, 0),
  ASN1_SIMPLE(CheckedTbs, serial, ASN1_INTEGER),
  ASN1_SIMPLE(CheckedTbs, signature, X509_ALGOR),
  ASN1_SIMPLE(CheckedTbs, issuer, ASN1_ANY),
  ASN1_SIMPLE(CheckedTbs, validity, X509_VAL),
  ASN1_SIMPLE(CheckedTbs, subject, X509_NAME),
  ASN1_SIMPLE(CheckedTbs, key, CheckedPublicKey),
  ASN1_IMP_OPT(CheckedTbs, issuerUid, ASN1_BIT_STRING, 1),
  ASN1_IMP_OPT(CheckedTbs, subjectUid, ASN1_BIT_STRING, 2),
  ASN1_EXP_SEQUENCE_OF_OPT(CheckedTbs, extensions, X509_EXTENSION, 3)
} ASN1_SEQUENCE_END(CheckedTbs)

ASN1_SEQUENCE(CheckedCertificate) = {
  ASN1_SIMPLE(CheckedCertificate, tbs, CheckedTbs),
  ASN1_SIMPLE(CheckedCertificate, algorithm, X509_ALGOR),
  ASN1_SIMPLE(CheckedCertificate, signature, ASN1_BIT_STRING)
} ASN1_SEQUENCE_END(CheckedCertificate)
// clang-format on

namespace {

CheckedCertificate* decodeChecked(const unsigned char* der, long length) {
  return reinterpret_cast<CheckedCertificate*>(
      ASN1_item_d2i(nullptr, &der, length, ASN1_ITEM_rptr(CheckedCertificate)));
}

void freeChecked(CheckedCertificate* certificate) {
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(certificate), ASN1_ITEM_rptr(CheckedCertificate));
}

}  // namespace

#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace scraper {

namespace {

// The library's PEM block names (its PEM_STRING_* values).
constexpr const char* kCertificate = "CERTIFICATE";
constexpr const char* kOldCertificate = "X509 CERTIFICATE";
constexpr const char* kTrustedCertificate = "TRUSTED CERTIFICATE";
constexpr const char* kCrl = "X509 CRL";

struct PemBlock {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;

  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
};

enum class BlockRead : std::uint8_t { brBlock, brEnd, brFailed };

// One block, as the library's certificate-file reader takes it: the end of
// the file is a missing start line, any other failure fails the file.
BlockRead readBlock(BIO* pem, PemBlock& block) {
  ERR_set_mark();
  if (PEM_read_bio(pem, &block.name, &block.header, &block.data, &block.length) == 1) {
    ERR_clear_last_mark();
    return BlockRead::brBlock;
  }
  bool end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  ERR_pop_to_mark();
  return end ? BlockRead::brEnd : BlockRead::brFailed;
}

X509_NAME* decodeName(std::string_view bytes) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  return d2i_X509_NAME(nullptr, &cursor, static_cast<long>(bytes.size()));
}

// Whether `bytes` is a name that the library decodes: one of the strict
// form, or one the library's decoder takes.
bool nameDecodes(std::string_view bytes) {
  if (strictNameHash(bytes)) return true;
  X509_NAME* name = decodeName(bytes);
  X509_NAME_free(name);
  return name != nullptr;
}

std::string_view derOf(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (X509_NAME_get0_der(name, &der, &length) != 1) return {};
  return {reinterpret_cast<const char*>(der), length};
}

// Whether the issuer's bytes decode as a name on their own (a name that
// decodes alone decodes in place too, not always the other way round).
// Taken as any value, a SEQUENCE keeps its whole encoding.
bool issuerDecodes(const ASN1_TYPE* issuer, const X509_NAME* subject) {
  if (issuer == nullptr || issuer->type != V_ASN1_SEQUENCE) return false;
  const ASN1_STRING* bytes = issuer->value.sequence;
  const unsigned char* subjectDer = nullptr;
  std::size_t subjectLength = 0;
  if (X509_NAME_get0_der(subject, &subjectDer, &subjectLength) == 1 &&
      static_cast<std::size_t>(bytes->length) == subjectLength &&
      std::memcmp(bytes->data, subjectDer, subjectLength) == 0) {
    return true;
  }
  return nameDecodes(
      {reinterpret_cast<const char*>(bytes->data), static_cast<std::size_t>(bytes->length)});
}

// The subject of a certificate of the strict shape whose names decode, into
// `entry` (whose offset is set): hashed and left as bytes when it is of the
// strict form, else decoded. False when the shape or a name declines (the
// library's items then decide).
bool readStrictSubject(std::string_view der, CaFileCertificate& entry) {
  CertificateNames names;
  if (!readStrictCertificate(der, names)) return false;
  std::optional<std::uint64_t> hash = strictNameHash(names.subject);
  X509_NAME* subject = hash ? nullptr : decodeName(names.subject);
  if (!hash && subject == nullptr) return false;
  // Most CA certificates name themselves: the same bytes decode the same way.
  if (names.issuer != names.subject && !nameDecodes(names.issuer)) {
    X509_NAME_free(subject);
    return false;
  }
  entry.subject = subject;
  if (hash) {
    entry.hashed = true;
    entry.subjectHash = *hash;
    entry.subjectOffset =
        entry.offset + static_cast<std::size_t>(names.subject.data() - der.data());
    entry.subjectLength = names.subject.size();
  }
  return true;
}

// The subject of a certificate that the library's items decode, or null
// when they decline it (the library's whole decoder then decides).
X509_NAME* checkedSubject(const unsigned char* der, long length) {
  CheckedCertificate* checked = decodeChecked(der, length);
  if (checked == nullptr) return nullptr;
  X509_NAME* subject = nullptr;
  if (issuerDecodes(checked->tbs->issuer, checked->tbs->subject)) {
    subject = checked->tbs->subject;
    checked->tbs->subject = nullptr;
  }
  freeChecked(checked);
  return subject;
}

}  // namespace

CaFileIndex::CaFileIndex(std::string_view pem) {
  read(pem);
  ERR_clear_error();
  if (verdict_ == CaFileVerdict::cfIndexed) sortByHash();
}

CaFileIndex::~CaFileIndex() {
  for (CaFileCertificate& c : certificates_) {
    X509_NAME_free(c.subject);
    X509_free(c.decoded);
  }
  for (X509_CRL* crl : crls_) X509_CRL_free(crl);
}

void CaFileIndex::read(std::string_view pem) {
  verdict_ = CaFileVerdict::cfRefused;
  // The library reads a file line by line as C strings: a NUL byte cuts a
  // line there, which only its own load models.
  if (pem.find('\0') != std::string_view::npos) {
    verdict_ = CaFileVerdict::cfNeedsPlainLoad;
    return;
  }
  std::vector<CanonicalPemBlock> canonical;
  std::string decoded;
  if (readCanonicalPem(pem, canonical, decoded)) {
    std::string name;
    for (const CanonicalPemBlock& block : canonical) {
      name.assign(block.name);
      const auto* data = reinterpret_cast<const unsigned char*>(decoded.data() + block.offset);
      if (!takeBlock(name.c_str(), false, data, static_cast<long>(block.length))) return;
    }
  } else {
    // A memory reader holds at most INT_MAX bytes; the library's own load
    // reads a file of any size.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        pem.size() <= INT_MAX ? BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())) : nullptr,
        BIO_free);
    if (!bio) {
      verdict_ = CaFileVerdict::cfNeedsPlainLoad;
      return;
    }
    for (;;) {
      PemBlock block;
      BlockRead got = readBlock(bio.get(), block);
      if (got == BlockRead::brFailed) return;
      if (got == BlockRead::brEnd) break;
      bool headed = block.header != nullptr && block.header[0] != '\0' && block.header[0] != '\n';
      if (!takeBlock(block.name, headed, block.data, block.length)) return;
    }
  }
  verdict_ = certificates_.empty() && crls_.empty() ? CaFileVerdict::cfRefused
                                                    : CaFileVerdict::cfIndexed;
}

bool CaFileIndex::takeBlock(const char* name, bool headed, const unsigned char* data,
                            long length) {
  bool certificate =
      std::strcmp(name, kCertificate) == 0 || std::strcmp(name, kOldCertificate) == 0;
  bool trusted = std::strcmp(name, kTrustedCertificate) == 0;
  bool crl = std::strcmp(name, kCrl) == 0;
  if (std::strstr(name, "PRIVATE KEY") != nullptr) {
    verdict_ = CaFileVerdict::cfNeedsPlainLoad;
    return false;
  }
  if (!certificate && !trusted && !crl) return true;  // the library skips these too
  // A header asks for decryption or is refused, as the library decides.
  if (headed) {
    verdict_ = CaFileVerdict::cfNeedsPlainLoad;
    return false;
  }
  if (crl) {
    X509_CRL* decoded = d2i_X509_CRL(nullptr, &data, length);
    if (decoded == nullptr) return false;
    crls_.push_back(decoded);
    return true;
  }
  return addCertificate(data, length, trusted);
}

bool CaFileIndex::addCertificate(const unsigned char* der, long length, bool trusted) {
  CaFileCertificate entry;
  entry.offset = der_.size();
  entry.length = static_cast<std::size_t>(length);
  if (!trusted && !readStrictSubject({reinterpret_cast<const char*>(der), entry.length}, entry)) {
    entry.subject = checkedSubject(der, length);
  }
  // What the readers above decline, the library's own decoding of the
  // block decides, as its load does: a block it refuses refuses the file.
  // The certificate then lends its subject as it was decoded in place: a
  // copy would be encoded anew and decoded on its own, which takes fewer
  // names than decoding in place (30 81 00, the empty name with a long-form
  // length, decodes only in place).
  if (!entry.hashed && entry.subject == nullptr) {
    const unsigned char* cursor = der;
    entry.decoded = trusted ? d2i_X509_AUX(nullptr, &cursor, length)
                            : d2i_X509(nullptr, &cursor, length);
    if (entry.decoded == nullptr) return false;
  }
  if (!entry.hashed) {
    const X509_NAME* name =
        entry.subject != nullptr ? entry.subject : X509_get_subject_name(entry.decoded);
    std::optional<std::uint64_t> hash = strictNameHash(derOf(name));
    entry.hashed = hash.has_value();
    entry.subjectHash = hash.value_or(0);
  }
  der_.append(reinterpret_cast<const char*>(der), entry.length);
  certificates_.push_back(entry);
  return true;
}

void CaFileIndex::sortByHash() {
  for (std::size_t i = 0; i < certificates_.size(); ++i) {
    const CaFileCertificate& c = certificates_[i];
    auto position = static_cast<std::uint32_t>(i);
    if (c.hashed) {
      byHash_.emplace_back(c.subjectHash, position);
    } else {
      unhashed_.push_back(position);
    }
  }
  std::sort(byHash_.begin(), byHash_.end());
}

std::vector<CaFileCertificate*> CaFileIndex::withSubject(const X509_NAME* name) {
  std::vector<std::uint32_t> candidates;
  if (std::optional<std::uint64_t> hash = strictNameHash(derOf(name))) {
    auto first =
        std::lower_bound(byHash_.begin(), byHash_.end(), std::make_pair(*hash, std::uint32_t{0}));
    for (auto at = first; at != byHash_.end() && at->first == *hash; ++at)
      candidates.push_back(at->second);
    candidates.insert(candidates.end(), unhashed_.begin(), unhashed_.end());
    std::sort(candidates.begin(), candidates.end());
  } else {
    // A name without a hash may equal any subject.
    for (std::size_t i = 0; i < certificates_.size(); ++i)
      candidates.push_back(static_cast<std::uint32_t>(i));
  }
  std::vector<CaFileCertificate*> found;
  for (std::uint32_t position : candidates) {
    CaFileCertificate& certificate = certificates_[position];
    const X509_NAME* decoded = subject(certificate);
    if (decoded != nullptr && X509_NAME_cmp(decoded, name) == 0) found.push_back(&certificate);
  }
  return found;
}

const X509_NAME* CaFileIndex::subject(CaFileCertificate& certificate) {
  if (certificate.subject != nullptr) return certificate.subject;
  if (certificate.decoded == nullptr) {
    certificate.subject = decodeName(
        std::string_view(der_).substr(certificate.subjectOffset, certificate.subjectLength));
    ERR_clear_error();
    if (certificate.subject != nullptr) return certificate.subject;
  }
  // Decoded in place, by the library's whole decoder.
  X509* decoded = decode(certificate);
  return decoded != nullptr ? X509_get_subject_name(decoded) : nullptr;
}

X509* CaFileIndex::decode(CaFileCertificate& certificate) {
  if (certificate.decoded == nullptr) {
    const auto* der = reinterpret_cast<const unsigned char*>(der_.data() + certificate.offset);
    certificate.decoded = d2i_X509(nullptr, &der, static_cast<long>(certificate.length));
    ERR_clear_error();
  }
  return certificate.decoded;
}

}  // namespace scraper
