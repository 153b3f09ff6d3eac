#include "support/der_name.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

namespace scraper::testing {

std::string derElement(unsigned char tag, std::string_view contents) {
  std::string out(1, static_cast<char>(tag));
  std::size_t length = contents.size();
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
  out.append(contents);
  return out;
}

std::string derAttribute(std::string_view type, unsigned char tag, std::string_view value) {
  return derElement(0x30, derElement(0x06, type) + derElement(tag, value));
}

std::string derRelativeName(const std::vector<std::string>& attributes) {
  std::string contents;
  for (const std::string& attribute : attributes) contents += attribute;
  return derElement(0x31, contents);
}

std::string derName(const std::vector<std::string>& relativeNames) {
  std::string contents;
  for (const std::string& relative : relativeNames) contents += relative;
  return derElement(0x30, contents);
}

std::string wideString(std::u32string_view text, std::size_t width) {
  std::string out;
  for (char32_t c : text) {
    for (std::size_t k = width; k-- > 0;) out += static_cast<char>((c >> (8 * k)) & 0xFF);
  }
  return out;
}

std::vector<std::string> derElements(std::string_view der) {
  std::vector<std::string> elements;
  while (der.size() >= 2) {
    std::size_t length = static_cast<unsigned char>(der[1]);
    std::size_t header = 2;
    if ((length & 0x80) != 0) {
      std::size_t bytes = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < bytes && 2 + i < der.size(); ++i) {
        length = length << 8 | static_cast<unsigned char>(der[2 + i]);
      }
      header += bytes;
    }
    std::size_t whole = std::min(der.size(), header + length);
    elements.emplace_back(der.substr(0, whole));
    der.remove_prefix(whole);
  }
  return elements;
}

std::string derContents(std::string_view element) {
  if (element.size() < 2) return {};
  auto first = static_cast<unsigned char>(element[1]);
  std::size_t header = (first & 0x80) != 0 ? 2 + (first & 0x7F) : 2;
  return header <= element.size() ? std::string(element.substr(header)) : std::string();
}

namespace {

// The TBSCertificate's elements: version, serial, algorithm, issuer,
// validity, subject, key and what follows.
std::vector<std::string> tbsElements(std::string_view der) {
  std::vector<std::string> certificate = derElements(derContents(der));
  return certificate.empty() ? std::vector<std::string>{} : derElements(derContents(certificate[0]));
}

}  // namespace

std::string withNameBytes(std::string_view der, const std::string& issuer, const std::string& subject) {
  std::vector<std::string> certificate = derElements(derContents(der));
  std::vector<std::string> tbs = tbsElements(der);
  if (certificate.size() != 3 || tbs.size() < 6) return std::string(der);
  if (!issuer.empty()) tbs[3] = issuer;
  if (!subject.empty()) tbs[5] = subject;
  std::string tbsContents;
  for (const std::string& element : tbs) tbsContents += element;
  return derElement(0x30, derElement(0x30, tbsContents) + certificate[1] + certificate[2]);
}

std::string issuerNameBytes(std::string_view der) {
  std::vector<std::string> tbs = tbsElements(der);
  return tbs.size() < 6 ? std::string() : tbs[3];
}

std::string firstPemBlockDer(const std::string& pem) {
  std::unique_ptr<BIO, int (*)(BIO*)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                         BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  std::string der;
  if (PEM_read_bio(in.get(), &name, &header, &data, &length) == 1) {
    der.assign(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

}  // namespace scraper::testing
