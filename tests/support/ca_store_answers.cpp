/*
 * Parses a CA file's text with OpenSSL and turns what a store returns for each name into strings
 * that can be compared. A reading owns one stack of parsed entries; its certificate, CRL and name
 * lists only point into that stack, so they must not outlive it. Reading and lookup both end by
 * clearing the thread's OpenSSL error queue, so failures here do not show up in later calls.
 */
#include "support/ca_store_answers.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace scraper::testing {

namespace {

// A 64-bit FNV-1a hash of `der`, in hex: enough to tell DER apart in a
// comparison, and far cheaper than a digest the library fetches each time.
std::string digest(const unsigned char* der, int length) {
  // The encoders return zero or less on failure, when there are no bytes to hash.
  if (length <= 0) return "none";
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (int i = 0; i < length; ++i) {
    hash ^= der[i];
    hash *= 0x100000001B3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Highest four bits first, leading zeros kept: shifts 60 down to 0 give 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
  return out;
}

template <typename T>
std::string digestOf(const T* value, int (*encode)(const T*, unsigned char**)) {
  // Starting from null makes the encoder allocate the buffer, which is then ours to free.
  unsigned char* der = nullptr;
  int length = encode(value, &der);
  std::string out = digest(der, length);
  OPENSSL_free(der);
  return out;
}

// The certificate, then the certificate with its trust settings (the same
// DER when it has none).
std::string describe(X509* certificate) {
  return "cert " + digestOf(certificate, i2d_X509) + " aux " + digestOf(certificate, i2d_X509_AUX);
}

}  // namespace

LibraryReading::LibraryReading(std::string_view pem) {
  // The BIO takes an int length; longer text leaves infos_ null, so read() is false.
  if (pem.size() > INT_MAX) return;
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                          BIO_free);
  infos_ =
      bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr;
  for (int i = 0; infos_ != nullptr && i < sk_X509_INFO_num(infos_); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos_, i);
    if (info->x509 != nullptr) {
      certificates_.push_back(info->x509);
      names_.push_back(X509_get_subject_name(info->x509));
      names_.push_back(X509_get_issuer_name(info->x509));
    }
    if (info->crl != nullptr) crls_.push_back(info->crl);
  }
  // A second pass keeps CRL issuers last: certificate A, a CRL, certificate B gives A's two names,
  // B's two, then the CRL's.
  for (X509_CRL* crl : crls_) names_.push_back(X509_CRL_get_issuer(crl));
  ERR_clear_error();
}

LibraryReading::~LibraryReading() {
  sk_X509_INFO_pop_free(infos_, X509_INFO_free);
}

std::vector<std::string> storeAnswers(X509_STORE* store, std::span<const X509_NAME* const> names) {
  std::vector<std::string> answers;
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                     X509_STORE_CTX_free);
  if (!context || X509_STORE_CTX_init(context.get(), store, nullptr, nullptr) != 1) {
    ERR_clear_error();
    // One entry, however many names were asked for.
    return {"no context"};
  }
  for (const X509_NAME* name : names) {
    std::string answer;
    STACK_OF(X509)* certificates = X509_STORE_CTX_get1_certs(context.get(), name);
    // Null is reported as a failure, while an empty stack adds nothing.
    if (certificates == nullptr) answer += "[certificates failed]";
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i) {
      answer += "[" + describe(sk_X509_value(certificates, i)) + "]";
    }
    sk_X509_pop_free(certificates, X509_free);
    STACK_OF(X509_CRL)* crls = X509_STORE_CTX_get1_crls(context.get(), name);
    for (int i = 0; crls != nullptr && i < sk_X509_CRL_num(crls); ++i) {
      answer += "[crl " + digestOf(sk_X509_CRL_value(crls, i), i2d_X509_CRL) + "]";
    }
    sk_X509_CRL_pop_free(crls, X509_CRL_free);
    answers.push_back(answer.empty() ? "nothing" : answer);
  }
  ERR_clear_error();
  return answers;
}

std::string nameText(const X509_NAME* name, std::size_t limit) {
  char* text = X509_NAME_oneline(name, nullptr, 0);
  std::string out = text != nullptr ? text : "(no text)";
  OPENSSL_free(text);
  // The dots come on top of the limit: 250 characters at limit 200 become 203.
  if (out.size() > limit) out = out.substr(0, limit) + "...";
  return out;
}

}  // namespace scraper::testing
