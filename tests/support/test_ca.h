// A certificate authority made at test time with the openssl command line,
// and server certificates issued by it (or signed by themselves).
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace scraper::testing {

// What a server certificate says about itself.
struct CertRequest {
  std::string name;                   // file stem, unique within the CA
  std::string commonName;             // subject CN
  std::vector<std::string> altNames;  // e.g. "DNS:good.test", "IP:127.0.0.1"; none: no SAN
  bool selfSigned = false;
  bool expired = false;
};

struct IssuedCert {
  std::string certPath;
  std::string keyPath;
};

class TestCa {
 public:
  // Makes a CA named `commonName` in the directory `stem` of `dir`: a root,
  // or an intermediate CA certified by `issuer`, with `extensions` (lines
  // such as "nameConstraints=critical,permitted;DNS:good.test") added.
  TestCa(const TempDir& dir, const std::string& stem, const std::string& commonName,
         const TestCa* issuer = nullptr, const std::vector<std::string>& extensions = {});

  // The CA certificate, PEM.
  const std::string& certPath() const { return certPath_; }
  // The subject hash under which a hashed CA directory names the CA ("*.0").
  std::string subjectHash() const;
  // Issues (or self-signs) a server certificate, with `extensions` (lines
  // such as "authorityKeyIdentifier=keyid") added to an issued one.
  IssuedCert issue(const CertRequest& request, const std::vector<std::string>& extensions = {}) const;
  // The CA's own name and key certified again by itself (a re-issued root),
  // valid for three days or expired since yesterday.
  IssuedCert reissue(const std::string& name, bool expired) const;
  // A CA certificate for `other`'s name and key, certified by this CA (a
  // cross-signed root).
  IssuedCert crossSign(const TestCa& other, const std::string& name) const;

 private:
  // Certifies the request `csr` as a CA with `extensions`, signed by
  // `signer` (its own key when it signs itself).
  void certifyCa(const std::string& csr, const std::string& out, const TestCa* signer,
                 const std::vector<std::string>& extensions, const std::string& days) const;

  std::string dir_;
  std::string commonName_;
  std::string certPath_;
  std::string keyPath_;
};

// Whether the openssl command line is there.
bool opensslAvailable();

}  // namespace scraper::testing
