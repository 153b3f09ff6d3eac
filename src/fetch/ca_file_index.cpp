#include "ca_file_index.h"

#include "canonical_pem.h"
#include "certificate_shape.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

// A certificate's shape as the library decodes it, made of the library's own
// items, except that the public key stays its algorithm and its bit string:
// the library's certificate decoder would go on to decode the key, but it
// drops every failure of that step, so this shape accepts exactly the DER
// that a whole decode accepts, at a tenth of the cost. The issuer is kept as
// its bytes: most CA certificates name themselves, and the same bytes as the
// subject's decode the same way (checkIssuer decodes any others).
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

// Whether the issuer's bytes decode as a name, as they would in place.
// Taken as any value, a SEQUENCE keeps its whole encoding.
bool checkIssuer(const ASN1_TYPE* issuer, const X509_NAME* subject) {
  if (issuer == nullptr || issuer->type != V_ASN1_SEQUENCE) return false;
  const ASN1_STRING* bytes = issuer->value.sequence;
  const unsigned char* subjectDer = nullptr;
  std::size_t subjectLength = 0;
  if (X509_NAME_get0_der(subject, &subjectDer, &subjectLength) == 1 &&
      static_cast<std::size_t>(bytes->length) == subjectLength &&
      std::memcmp(bytes->data, subjectDer, subjectLength) == 0) {
    return true;
  }
  const unsigned char* cursor = bytes->data;
  X509_NAME* name = d2i_X509_NAME(nullptr, &cursor, bytes->length);
  X509_NAME_free(name);
  return name != nullptr;
}

// The subject of a certificate of the strict shape whose names decode, or
// null (the library's decoder then decides).
X509_NAME* strictSubject(const unsigned char* der, long length) {
  CertificateNames names;
  if (!readStrictCertificate({reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)},
                             names)) {
    return nullptr;
  }
  auto decodeName = [](std::string_view bytes) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    return d2i_X509_NAME(nullptr, &cursor, static_cast<long>(bytes.size()));
  };
  X509_NAME* subject = decodeName(names.subject);
  if (subject == nullptr || names.issuer == names.subject) return subject;
  X509_NAME* issuer = decodeName(names.issuer);
  X509_NAME_free(issuer);
  if (issuer != nullptr) return subject;
  X509_NAME_free(subject);
  return nullptr;
}

// The subject of a certificate that the library's items decode, or null.
X509_NAME* checkedSubject(const unsigned char* der, long length) {
  CheckedCertificate* checked = decodeChecked(der, length);
  if (checked == nullptr) return nullptr;
  X509_NAME* subject = nullptr;
  if (checkIssuer(checked->tbs->issuer, checked->tbs->subject)) {
    subject = checked->tbs->subject;
    checked->tbs->subject = nullptr;
  }
  freeChecked(checked);
  return subject;
}

bool lessBySubject(const CaFileCertificate& a, const CaFileCertificate& b) {
  return X509_NAME_cmp(a.subject, b.subject) < 0;
}

}  // namespace

CaFileIndex::CaFileIndex(std::string_view pem) {
  read(pem);
  ERR_clear_error();
  if (verdict_ != CaFileVerdict::cfIndexed) return;
  std::stable_sort(certificates_.begin(), certificates_.end(), lessBySubject);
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
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio || pem.size() > INT_MAX) return;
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
  if (trusted) {
    const unsigned char* cursor = der;
    entry.decoded = d2i_X509_AUX(nullptr, &cursor, length);
    if (entry.decoded == nullptr) return false;
    entry.subject = X509_NAME_dup(X509_get_subject_name(entry.decoded));
  } else {
    entry.subject = strictSubject(der, length);
    if (entry.subject == nullptr) entry.subject = checkedSubject(der, length);
  }
  if (entry.subject == nullptr) {
    X509_free(entry.decoded);
    return false;
  }
  entry.offset = der_.size();
  entry.length = static_cast<std::size_t>(length);
  der_.append(reinterpret_cast<const char*>(der), entry.length);
  certificates_.push_back(entry);
  return true;
}

std::span<CaFileCertificate> CaFileIndex::withSubject(const X509_NAME* name) {
  auto first = std::partition_point(
      certificates_.begin(), certificates_.end(),
      [name](const CaFileCertificate& c) { return X509_NAME_cmp(c.subject, name) < 0; });
  auto last = std::partition_point(first, certificates_.end(), [name](const CaFileCertificate& c) {
    return X509_NAME_cmp(c.subject, name) == 0;
  });
  return {first, last};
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
