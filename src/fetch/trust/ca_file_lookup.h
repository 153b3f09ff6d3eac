// A CA file served to the TLS library's certificate store on demand.
//
// Consumes the path of a CA file and a store, and produces a store that
// trusts what the library's own load of the file would make it trust. The
// file is read and checked at once (see CaFileIndex); its certificates are
// handed to the store through a lookup by subject name, as the library's
// hashed-directory lookup hands over a directory's, so that a verification
// decodes only the certificates whose names it asks for. Lookups that
// clients in several threads set off through one store take the index's
// lock in turn.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "trust/ca_file_index.h"

namespace scraper {

// The lookup method that serves an index; a store given it again hands
// back the lookup it has.
X509_LOOKUP_METHOD* caFileLookupMethod();

// Makes `store` trust the CA file at `path`. False when the library's own
// load would refuse the file (or cannot run); the library's error queue is
// left empty.
bool loadCaFile(X509_STORE* store, const std::string& path);

// Installs `index` (verdict cfIndexed) in `store` as a lookup by subject;
// the store owns it from then on. Its CRLs go into the store at once, in
// file order. False when the library refuses.
bool addCaFileLookup(X509_STORE* store, std::unique_ptr<CaFileIndex> index);

}  // namespace scraper
