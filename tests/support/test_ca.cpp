/*
 * Makes keys and certificates by running the openssl command line and leaves them as files in the
 * CA's own directory. The constructor writes the CA's key and certificate first, and the other
 * methods sign with them or read them back from disk. Most certificates take two steps, a signing
 * request and then `x509 -req` with an extension file; plain roots and self-signed server
 * certificates come from a single `req -x509` run. An openssl run that fails throws, so no later
 * step works on its missing output. The object holds paths, not the TempDir, which must therefore
 * outlive any use of the files.
 */
#include "support/test_ca.h"

#include <fstream>
#include <stdexcept>

#include "support/process.h"

namespace scraper::testing {

namespace {

// `-nodes` leaves the private key unencrypted, so openssl never stops to ask for a passphrase.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

void openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  ProcessResult result = runProcess(args);
  if (result.exitStatus != 0) throw std::runtime_error("openssl failed: " + result.err);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string joinAltNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
  return joined;
}

}  // namespace

bool opensslAvailable() {
  return !findProgram("openssl").empty();
}

TestCa::TestCa(const TempDir& dir, const std::string& stem, const std::string& commonName,
               const TestCa* issuer, const std::vector<std::string>& extensions)
    : dir_(dir.makeDir(stem)),
      commonName_(commonName),
      certPath_(dir_ + "/ca.pem"),
      keyPath_(dir_ + "/ca.key") {
  // A null issuer with extensions does not come here: it goes through a request, and certifyCa
  // signs that with the CA's own key.
  if (issuer == nullptr && extensions.empty()) {
    openssl(concat({"req", "-x509"},
                   concat(kNewKey, {"-keyout", keyPath_, "-out", certPath_, "-subj",
                                    "/CN=" + commonName, "-days", "3", "-addext",
                                    "basicConstraints=critical,CA:TRUE", "-addext",
                                    "keyUsage=critical,keyCertSign,cRLSign"})));
    return;
  }
  std::string csr = dir_ + "/ca.csr";
  openssl(concat({"req", "-new"},
                 concat(kNewKey, {"-keyout", keyPath_, "-out", csr, "-subj", "/CN=" + commonName})));
  certifyCa(csr, certPath_, issuer, extensions, "3");
}

void TestCa::certifyCa(const std::string& csr, const std::string& out, const TestCa* signer,
                       const std::vector<std::string>& extensions,
                       const std::string& days) const {
  std::string extensionFile = out + ".ext";
  {
    // The inner scope closes the stream, so the lines are on disk before openssl reads the file.
    std::ofstream file(extensionFile, std::ios::trunc);
    file << "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
         << "subjectKeyIdentifier=hash\n";
    if (signer != nullptr) file << "authorityKeyIdentifier=keyid:always\n";
    for (const std::string& line : extensions) file << line << "\n";
  }
  // One counter serves the whole process, starting at 101, so certificates made for the same name
  // by different calls differ in serial.
  static int serial = 100;
  std::vector<std::string> args = {"x509", "-req", "-in", csr, "-set_serial",
                                   std::to_string(++serial), "-days", days, "-extfile",
                                   extensionFile, "-out", out};
  if (signer != nullptr) {
    args = concat(args, {"-CA", signer->certPath_, "-CAkey", signer->keyPath_});
  } else {
    args = concat(args, {"-key", keyPath_});
  }
  openssl(args);
}

// Name and key stay those of the CA, so certificates it issued earlier also chain to the new one;
// ca.pem is left untouched.
IssuedCert TestCa::reissue(const std::string& name, bool expired) const {
  IssuedCert issued{dir_ + "/" + name + ".pem", keyPath_};
  std::string csr = dir_ + "/" + name + ".csr";
  openssl({"req", "-new", "-key", keyPath_, "-out", csr, "-subj", "/CN=" + commonName_});
  certifyCa(csr, issued.certPath, nullptr, {}, expired ? "-1" : "3");
  return issued;
}

// The request is signed with the other CA's key, which puts its public key in the certificate,
// while this CA is the issuer.
IssuedCert TestCa::crossSign(const TestCa& other, const std::string& name) const {
  IssuedCert issued{dir_ + "/" + name + ".pem", other.keyPath_};
  std::string csr = dir_ + "/" + name + ".csr";
  openssl({"req", "-new", "-key", other.keyPath_, "-out", csr, "-subj", "/CN=" + other.commonName_});
  certifyCa(csr, issued.certPath, this, {}, "3");
  return issued;
}

std::string TestCa::subjectHash() const {
  ProcessResult result = runProcess({"openssl", "x509", "-hash", "-noout", "-in", certPath_});
  if (result.exitStatus != 0) throw std::runtime_error("openssl x509 -hash failed: " + result.err);
  // openssl ends the hash with a newline, which would spoil a file name built from it.
  std::string hash = result.out;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

IssuedCert TestCa::issue(const CertRequest& request,
                         const std::vector<std::string>& extensions) const {
  IssuedCert issued{dir_ + "/" + request.name + ".pem", dir_ + "/" + request.name + ".key"};
  std::string days = request.expired ? "-1" : "3";
  std::string altNames = joinAltNames(request.altNames);
  // The CA's key plays no part here, and `extensions` is ignored.
  if (request.selfSigned) {
    std::vector<std::string> args = concat({"req", "-x509"}, kNewKey);
    args = concat(args, {"-keyout", issued.keyPath, "-out", issued.certPath, "-subj",
                         "/CN=" + request.commonName, "-days", days});
    if (!altNames.empty()) args = concat(args, {"-addext", "subjectAltName=" + altNames});
    openssl(args);
    return issued;
  }
  std::string csr = dir_ + "/" + request.name + ".csr";
  std::string extensionFile = dir_ + "/" + request.name + ".ext";
  {
    std::ofstream out(extensionFile, std::ios::trunc);
    out << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    if (!altNames.empty()) out << "subjectAltName=" << altNames << "\n";
    for (const std::string& line : extensions) out << line << "\n";
  }
  openssl(concat({"req", "-new"}, concat(kNewKey, {"-keyout", issued.keyPath, "-out", csr, "-subj",
                                                   "/CN=" + request.commonName})));
  // Counts from 1001, apart from the CA certificates' counter, so the two ranges meet only after
  // 900 CA certificates.
  static int serial = 1000;
  openssl({"x509", "-req", "-in", csr, "-CA", certPath_, "-CAkey", keyPath_, "-set_serial",
           std::to_string(++serial), "-days", days, "-extfile", extensionFile, "-out",
           issued.certPath});
  return issued;
}

}  // namespace scraper::testing
