// The certificates of a CA file, indexed by subject name.
//
// Consumes the PEM text of a CA file and produces, for each certificate
// block, its DER bytes and a hash of its subject name under the TLS
// library's name comparison (see name_hash.h), computed from the DER; a
// subject is decoded only when a lookup compares it, a certificate whole
// only when it is asked for. The file is checked as the library's own load
// checks it, so that it refuses exactly the files the library refuses: the
// same PEM reading (canonical text, see canonical_pem.h, is read to the
// same blocks without the library's reader), the same block names, and
// each certificate's DER checked to decode, first by readers that take
// only forms the library's decoder takes (certificate_shape.h with the
// strict names of name_hash.h, then the library's own pieces without the
// public key's contents, which the library decodes only opportunistically).
// These readers never refuse: what they decline is decoded whole by the
// library's decoder, and only its refusal refuses the block, and with it
// the file. `TRUSTED CERTIFICATE` (with its trust settings) and `X509 CRL`
// blocks are decoded at once. A file holding what this index does not
// model (a private key, an encrypted or headed block, a NUL byte) is left
// to the library's own load.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scraper {

// What the library's load would make of a CA file.
enum class CaFileVerdict : std::uint8_t {
  cfIndexed,        // certificates or CRLs found and indexed
  cfRefused,        // the library would refuse the file
  cfNeedsPlainLoad  // only the library's own load gives its meaning
};

// One certificate block of the file.
struct CaFileCertificate {
  // Owned; decoded when first compared. Null while `decoded` lends its own
  // (a certificate decoded whole at the start: a TRUSTED CERTIFICATE block,
  // or one the quicker readers declined).
  X509_NAME* subject = nullptr;
  X509* decoded = nullptr;  // owned; made at the start or when first asked for
  std::size_t offset = 0;   // DER bytes in the index's byte store
  std::size_t length = 0;
  std::size_t subjectOffset = 0;  // the subject's DER, in the same store
  std::size_t subjectLength = 0;
  std::uint64_t subjectHash = 0;
  bool hashed = false;   // false: no hash (the subject is decoded), every lookup compares it
  bool inStore = false;  // already handed to a store
};

class CaFileIndex {
 public:
  // Reads every block of the file text `pem`. Never raises; the library's
  // error queue is left empty.
  explicit CaFileIndex(std::string_view pem);
  ~CaFileIndex();
  CaFileIndex(const CaFileIndex&) = delete;
  CaFileIndex& operator=(const CaFileIndex&) = delete;

  CaFileVerdict verdict() const { return verdict_; }

  // The certificates whose subject equals `name` by the library's name
  // comparison, in file order; empty when there are none. Decodes the
  // subjects it compares (of `name`'s hash, and those without a hash): hold
  // lookupMutex() while others may use the index.
  std::vector<CaFileCertificate*> withSubject(const X509_NAME* name);
  // Every certificate, in file order.
  std::span<CaFileCertificate> certificates() { return certificates_; }
  // The CRLs of the file, decoded, in file order (owned by the index).
  std::span<X509_CRL* const> crls() const { return crls_; }

  // The certificate decoded whole (the index keeps it), or null when the
  // library cannot decode it.
  X509* decode(CaFileCertificate& certificate);
  // The certificate's subject decoded (the index keeps it, alone or in the
  // whole certificate), or null when the library cannot decode it.
  const X509_NAME* subject(CaFileCertificate& certificate);

  // Held while a lookup decodes certificates and marks them stored: clients
  // in several threads may verify through one store, and the store does not
  // serialise the lookups it asks for.
  std::mutex& lookupMutex() { return lookupMutex_; }

 private:
  void read(std::string_view pem);
  // Takes one block; false when it decides the verdict.
  bool takeBlock(const char* name, bool headed, const unsigned char* data, long length);
  bool addCertificate(const unsigned char* der, long length, bool trusted);
  // Makes the buckets of the hashed subjects.
  void sortByHash();

  CaFileVerdict verdict_ = CaFileVerdict::cfRefused;
  std::string der_;
  std::vector<CaFileCertificate> certificates_;
  // (subject hash, position in certificates_), sorted; positions of the
  // certificates without a hash, in file order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byHash_;
  std::vector<std::uint32_t> unhashed_;
  std::vector<X509_CRL*> crls_;
  std::mutex lookupMutex_;
};

}  // namespace scraper
