// A test suite with one TLS server on 127.0.0.1 presenting one of the test
// certificates, and a client context that trusts the test CA; made once per
// suite. Every test is skipped when the openssl command line is missing.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "scraper/fetch/tls.h"
#include "support/test_ca.h"
#include "support/tls_fixture.h"
#include "support/tls_peer.h"

namespace scraper::testing {

// kCert: the certificate the server presents, a member of TlsCertificates.
template <IssuedCert TlsCertificates::*kCert>
class TlsServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!opensslAvailable()) return;
    certs = new TlsCertificates;
    const IssuedCert& cert = certs->*kCert;
    server = new ServerTls(cert.certPath, cert.keyPath);
    std::vector<std::string_view> trusted = {certs->ca.certPath()};
    context = new TlsContext(trusted);
  }
  static void TearDownTestSuite() {
    delete context;
    delete server;
    delete certs;
  }
  void SetUp() override {
    if (certs == nullptr) GTEST_SKIP() << "the openssl command line is not installed";
  }

  static inline TlsCertificates* certs = nullptr;
  static inline ServerTls* server = nullptr;
  static inline TlsContext* context = nullptr;
};

}  // namespace scraper::testing
