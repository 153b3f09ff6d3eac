// The CA location chooser on temporary trees: the file rule, the directory
// rules ("*.0" names, else the first regular file by name) and the order of
// the locations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "trust/ca_store.h"

namespace scraper {
namespace {

using testing::TempDir;

// One tree entry: "f:path" a regular file, "d:path" a directory,
// "l:path>target" a symbolic link.
void build(const TempDir& dir, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    // Drops the two-character tag, so "f:certs/a.pem" gives "certs/a.pem". An entry needs at least
    // those two characters, because substr throws when the start lies past the end.
    std::string path = entry.substr(2);
    switch (entry[0]) {
      case 'f':
        // The content is a single letter and no certificate, yet the cases expect such files to be
        // chosen, so the expected choices rest on names and file types alone.
        dir.write(path, "x");
        break;
      case 'd':
        dir.makeDir(path);
        break;
      case 'l': {
        std::size_t arrow = path.find('>');
        std::string link = dir.at(path.substr(0, arrow));
        // The link's parent must exist before symlink is called. Searching backwards from the
        // arrow ignores slashes in the target: "etc/a.crt>../real/bundle" has its arrow at 9 and
        // finds the slash at 3, giving "etc". The link path therefore needs a slash of its own.
        dir.makeDir(path.substr(0, path.rfind('/', arrow)));
        // The target is stored as written and resolved from the link's directory, so
        // "../real/bundle" under etc leads to real/bundle. symlink does not check that the target
        // exists, which lets the dangling cases be built.
        ASSERT_EQ(::symlink(path.substr(arrow + 1).c_str(), link.c_str()), 0) << link;
        break;
      }
      default:
        FAIL() << "bad entry " << entry;
    }
  }
}

struct ChooserCase {
  const char* what;
  std::vector<std::string> tree;
  std::vector<std::string> locations;  // relative to the tree
  // nullopt means that no location may be chosen.
  std::optional<CaSource> expected;    // path relative to the tree
};

TEST(CaStoreChooser, PicksTheFirstLocationThatYieldsSomething) {
  using K = CaSourceKind;
  // Byte order puts capitals first: 'Z' is 0x5A and 'a' is 0x61, so Z.pem comes before a.pem and
  // b.pem.
  const std::vector<ChooserCase> cases = {
      {"no location exists", {}, {"a.crt", "certs", "b.pem"}, std::nullopt},
      {"missing file, then a file", {"f:b.pem"}, {"a.crt", "b.pem"}, CaSource{K::csFile, "b.pem"}},
      {"earlier location wins",
       {"f:a.crt", "f:b.pem"},
       {"a.crt", "b.pem"},
       CaSource{K::csFile, "a.crt"}},
      {"a .pem name that is a directory is passed over",
       {"d:a.pem", "f:b.crt"},
       {"a.pem", "b.crt"},
       CaSource{K::csFile, "b.crt"}},
      {"a bundle reached through a symbolic link",
       {"f:real/bundle", "l:etc/a.crt>../real/bundle"},
       {"etc/a.crt"},
       CaSource{K::csFile, "etc/a.crt"}},
      {"a dangling link is no file",
       {"l:etc/a.crt>../nowhere", "f:b.pem"},
       {"etc/a.crt", "b.pem"},
       CaSource{K::csFile, "b.pem"}},
      {"a regular file without the file suffix is no directory",
       {"f:bundle.txt", "f:b.pem"},
       {"bundle.txt", "b.pem"},
       CaSource{K::csFile, "b.pem"}},
      {"hashed names make a CA directory",
       {"f:certs/ab12cd34.0", "f:certs/aaa.pem"},
       {"certs"},
       CaSource{K::csDirectory, "certs"}},
      {"a hashed name that is a link to a file counts",
       {"f:share/ca.crt", "l:certs/ab12cd34.0>../share/ca.crt"},
       {"certs"},
       CaSource{K::csDirectory, "certs"}},
      {"without hashed names the first file by byte order",
       {"f:certs/b.pem", "f:certs/a.pem", "f:certs/Z.pem"},
       {"certs"},
       CaSource{K::csFile, "certs/Z.pem"}},
      {"a hashed name that is a directory is not a file",
       {"d:certs/ab12cd34.0", "f:certs/c.pem"},
       {"certs"},
       CaSource{K::csFile, "certs/c.pem"}},
      {"'.1' and '.00' names are not hashed names",
       {"f:certs/ab12cd34.1", "f:certs/x.00"},
       {"certs"},
       CaSource{K::csFile, "certs/ab12cd34.1"}},
      {"directories inside are skipped for the first file",
       {"d:certs/a", "f:certs/b"},
       {"certs"},
       CaSource{K::csFile, "certs/b"}},
      {"an empty directory is passed over",
       {"d:empty", "f:b.pem"},
       {"empty", "b.pem"},
       CaSource{K::csFile, "b.pem"}},
      {"a directory of directories and dangling links is passed over",
       {"d:certs/sub", "l:certs/x.0>nowhere", "f:later/one"},
       {"certs", "later"},
       CaSource{K::csFile, "later/one"}},
      {"a directory location before a file location",
       {"f:certs/one", "f:z.pem"},
       {"certs", "z.pem"},
       CaSource{K::csFile, "certs/one"}},
  };
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own tree, so files from one case can't satisfy a location in the next.
    TempDir dir;
    build(dir, c.tree);
    std::vector<std::string> absolute;
    for (const std::string& l : c.locations) absolute.push_back(dir.at(l));
    // The views point into the strings of absolute, so they are taken only after the last
    // push_back, which could move the strings, and absolute must outlive the call.
    std::vector<std::string_view> locations(absolute.begin(), absolute.end());
    std::optional<CaSource> chosen = chooseCaSource(locations);
    // The cases are const, so the temporary root is added to a copy.
    std::optional<CaSource> expected = c.expected;
    if (expected) expected->path = dir.at(expected->path);
    // Two empty optionals compare equal, which covers the nullopt case.
    EXPECT_EQ(chosen, expected) << (chosen ? chosen->path : "nothing");
  }
}

}  // namespace
}  // namespace scraper
