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
  // Makes a CA named `commonName` in the directory `stem` of `dir`.
  TestCa(const TempDir& dir, const std::string& stem, const std::string& commonName);

  // The CA certificate, PEM.
  const std::string& certPath() const { return certPath_; }
  // The subject hash under which a hashed CA directory names the CA ("*.0").
  std::string subjectHash() const;
  // Issues (or self-signs) a server certificate.
  IssuedCert issue(const CertRequest& request) const;

 private:
  std::string dir_;
  std::string certPath_;
  std::string keyPath_;
};

// Whether the openssl command line is there.
bool opensslAvailable();

}  // namespace scraper::testing
