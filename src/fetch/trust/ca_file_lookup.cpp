#include "trust/ca_file_lookup.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace scraper {

namespace {

CaFileIndex* indexOf(X509_LOOKUP* lookup) {
  return static_cast<CaFileIndex*>(X509_LOOKUP_get_method_data(lookup));
}

// The bytes of the file at `path`, or nothing when it cannot be opened or
// read (the library's load refuses such a file too).
std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

void freeLookup(X509_LOOKUP* lookup) {
  delete indexOf(lookup);
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

// Puts each of `certificates` into `store` once, all of them in one hold
// of the store's lock: a verification in another thread then finds either
// none of a name's certificates (and asks this lookup, which waits for the
// index) or all of them, never a part. True when one of them is there
// afterwards.
bool addToStore(X509_STORE* store, CaFileIndex& index,
                std::span<CaFileCertificate* const> certificates) {
  std::vector<std::pair<CaFileCertificate*, X509*>> pending;
  for (CaFileCertificate* certificate : certificates) {
    if (certificate->inStore) continue;
    if (X509* decoded = index.decode(*certificate)) pending.emplace_back(certificate, decoded);
  }
  if (!pending.empty() && X509_STORE_lock(store) == 1) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (auto& [certificate, decoded] : pending) {
      // The store takes its own reference; an equal certificate already
      // there is kept, as when the library loads the file.
      X509_OBJECT* object = X509_OBJECT_new();
      bool stored = object != nullptr && X509_OBJECT_set1_X509(object, decoded) == 1;
      if (stored && X509_OBJECT_retrieve_match(objects, object) == nullptr) {
        stored = sk_X509_OBJECT_push(objects, object) > 0;
        if (stored) object = nullptr;
      }
      X509_OBJECT_free(object);
      certificate->inStore = stored;
    }
    X509_STORE_unlock(store);
  }
  ERR_clear_error();
  bool any = false;
  for (const CaFileCertificate* certificate : certificates) any = any || certificate->inStore;
  return any;
}

// The store asks for the certificates named `name` when it holds none by
// that name. All of the file's go in (a verification may have to choose
// between several CAs of one name); the answer is the store's first by
// that name, borrowed from the store as the library's own lookups lend it
// (the store takes the reference for its caller).
int getBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                 X509_OBJECT* result) {
  CaFileIndex* index = indexOf(lookup);
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || index == nullptr || store == nullptr || name == nullptr) return 0;
  {
    std::lock_guard<std::mutex> decoding(index->lookupMutex());
    if (!addToStore(store, *index, index->withSubject(name))) return 0;
  }
  if (X509_STORE_lock(store) != 1) return 0;
  int found = 0;
  X509_OBJECT* object =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr;
  if (certificate != nullptr && X509_OBJECT_set1_X509(result, certificate) == 1) {
    X509_free(certificate);  // the store's reference is the one lent
    found = 1;
  }
  X509_STORE_unlock(store);
  return found;
}

}  // namespace

X509_LOOKUP_METHOD* caFileLookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("scraper CA file index");
    if (made != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(made, getBySubject);
      X509_LOOKUP_meth_set_free(made, freeLookup);
    }
    return made;
  }();
  return method;
}

bool addCaFileLookup(X509_STORE* store, std::unique_ptr<CaFileIndex> index) {
  X509_LOOKUP_METHOD* method = caFileLookupMethod();
  if (method == nullptr || index->verdict() != CaFileVerdict::cfIndexed) return false;
  // The store gives back the lookup it already has for this method.
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  if (lookup == nullptr) return false;
  delete indexOf(lookup);
  CaFileIndex& installed = *index;
  X509_LOOKUP_set_method_data(lookup, index.release());

  // Certificates of a TRUSTED CERTIFICATE block are served like the others,
  // with the rest of their name in file order; CRLs go in at once.
  bool ok = true;
  for (X509_CRL* crl : installed.crls()) ok = ok && X509_STORE_add_crl(store, crl) == 1;
  ERR_clear_error();
  return ok;
}

bool loadCaFile(X509_STORE* store, const std::string& path) {
  std::optional<std::string> text = readWholeFile(path);
  if (!text) return false;
  auto index = std::make_unique<CaFileIndex>(*text);
  switch (index->verdict()) {
    case CaFileVerdict::cfIndexed:
      return addCaFileLookup(store, std::move(index));
    case CaFileVerdict::cfNeedsPlainLoad: {
      bool loaded = X509_STORE_load_file(store, path.c_str()) == 1;
      ERR_clear_error();
      return loaded;
    }
    case CaFileVerdict::cfRefused:
      break;
  }
  return false;
}

}  // namespace scraper
