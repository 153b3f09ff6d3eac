// The certificates of the TLS tests: a test CA, a second CA that the client
// does not trust, and server certificates for each case, made once per test
// program in a temporary directory.
#pragma once

#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace scraper::testing {

struct TlsCertificates {
  TempDir dir;
  TestCa ca{dir, "ca", "Scraper Test CA"};
  TestCa rogue{dir, "rogue", "Scraper Rogue CA"};
  IssuedCert good = ca.issue({"good", "good.test", {"DNS:good.test", "DNS:localhost"}});
  IssuedCert wildcard = ca.issue({"wildcard", "*.wild.test", {"DNS:*.wild.test"}});
  IssuedCert cnOnly = ca.issue({"cn-only", "cn.test", {}});
  IssuedCert cnBesideSan = ca.issue({"cn-beside-san", "cn.test", {"DNS:san.test"}});
  IssuedCert sni = ca.issue({"sni", "sni.test", {"DNS:sni.test"}});
  IssuedCert address = ca.issue({"address", "127.0.0.1", {"IP:127.0.0.1", "IP:::1"}});
  IssuedCert selfSigned = ca.issue({"self", "good.test", {"DNS:good.test"}, true});
  IssuedCert expired = ca.issue({"expired", "good.test", {"DNS:good.test"}, false, true});
  IssuedCert byRogue = rogue.issue({"by-rogue", "good.test", {"DNS:good.test"}});
};

}  // namespace scraper::testing
