// What a certificate store answers when asked by name, in a form in which
// two stores are compared.
//
// Consumes the text of a CA file, read by the TLS library's own reader, and
// a store; produces the names the library finds in the file (each
// certificate's subject and issuer, each CRL's issuer, in file order) and,
// for each name, what the store gives back: the certificates of that
// subject in the store's order, each with its trust settings, and the CRLs
// of that issuer.
#pragma once

#include <openssl/types.h>
#include <openssl/x509.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scraper::testing {

// The file as the library's reader (PEM_X509_INFO_read_bio) reads it.
class LibraryReading {
 public:
  explicit LibraryReading(std::string_view pem);
  ~LibraryReading();
  LibraryReading(const LibraryReading&) = delete;
  LibraryReading& operator=(const LibraryReading&) = delete;

  // Whether the reader took the whole text.
  bool read() const { return infos_ != nullptr; }
  // What the library's load of the file adds to a store, in file order.
  const std::vector<X509*>& certificates() const { return certificates_; }
  const std::vector<X509_CRL*>& crls() const { return crls_; }
  // Every subject and issuer, certificate by certificate, then each CRL's
  // issuer (owned by the reading).
  const std::vector<const X509_NAME*>& names() const { return names_; }

 private:
  STACK_OF(X509_INFO) * infos_ = nullptr;
  std::vector<X509*> certificates_;
  std::vector<X509_CRL*> crls_;
  std::vector<const X509_NAME*> names_;
};

// For each of `names`, what `store` gives back (X509_STORE_CTX_get1_certs,
// X509_STORE_CTX_get1_crls): one line per name, listing a hash of each
// certificate's DER and of its DER with its trust settings, in order, then
// of each CRL's.
std::vector<std::string> storeAnswers(X509_STORE* store, std::span<const X509_NAME* const> names);

// The name in the library's one-line form, cut to `limit` characters.
std::string nameText(const X509_NAME* name, std::size_t limit = 200);

}  // namespace scraper::testing
