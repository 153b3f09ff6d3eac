// The CA file served on demand against the library's own load of the same
// file, on bundles written byte by byte (support/ca_bundle_generator.h):
// whether the file loads, and for every name in it which certificates each
// store gives back, in which order, with which trust settings, and which
// CRLs. A difference prints the bundle's seed and the bundle; the seed
// alone makes it again (SCRAPER_CA_DIFF_SEED, with SCRAPER_CA_DIFF_BUNDLES=1).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/ca_bundle_generator.h"
#include "support/ca_store_answers.h"
#include "support/emulation.h"
#include "support/temp_dir.h"
#include "trust/ca_file_lookup.h"

namespace scraper {
namespace {

using Store = std::unique_ptr<X509_STORE, void (*)(X509_STORE*)>;

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 0) : otherwise;
}

std::string shown(const std::string& bundle) {
  constexpr std::size_t kLongest = 64 * 1024;
  if (bundle.size() <= kLongest) return bundle;
  return bundle.substr(0, kLongest) + "\n... (" + std::to_string(bundle.size()) + " bytes in all)";
}

struct Tally {
  std::size_t bundles = 0;
  std::size_t loaded = 0;
  std::size_t certificates = 0;
  std::size_t crls = 0;
  std::size_t names = 0;
  std::size_t differences = 0;
};

// One bundle through both loads; false, with the difference reported, when
// they disagree.
bool compareOne(const testing::TempDir& dir, std::uint64_t seed, Tally& tally) {
  testing::SeededChoices choices(seed);
  const std::string bundle = testing::generateCaBundle(choices);
  const std::string path = dir.write("bundle.pem", bundle);
  Store plain(X509_STORE_new(), X509_STORE_free);
  Store ours(X509_STORE_new(), X509_STORE_free);
  bool plainLoaded = X509_STORE_load_file(plain.get(), path.c_str()) == 1;
  ERR_clear_error();
  bool ourLoaded = loadCaFile(ours.get(), path);
  ++tally.bundles;
  auto differ = [&](const std::string& what) {
    ADD_FAILURE() << what << "\nseed " << seed << ", bundle of " << bundle.size() << " bytes:\n"
                  << shown(bundle);
    ++tally.differences;
    return false;
  };
  if (ERR_peek_error() != 0) return differ("our load leaves errors queued");
  if (plainLoaded != ourLoaded) {
    return differ(std::string("the library's load ") + (plainLoaded ? "takes" : "refuses") +
                  " the file, ours " + (ourLoaded ? "takes" : "refuses") + " it");
  }
  if (!plainLoaded) return true;
  ++tally.loaded;
  testing::LibraryReading reading(bundle);
  tally.certificates += reading.certificates().size();
  tally.crls += reading.crls().size();
  tally.names += reading.names().size();
  std::vector<std::string> expected = testing::storeAnswers(plain.get(), reading.names());
  // Asked twice: first the lookup fills the store, then the store answers.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> answers = testing::storeAnswers(ours.get(), reading.names());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (answers[i] == expected[i]) continue;
      return differ("round " + std::to_string(round) + ", name " + std::to_string(i) + " (" +
                    testing::nameText(reading.names()[i]) + "): the library's store gives " +
                    expected[i] + ", ours " + answers[i]);
    }
  }
  return true;
}

TEST(CaFileDifferentialTest, GeneratedBundlesLoadAndAnswerAsTheLibrarysLoad) {
  const std::uint64_t firstSeed = fromEnvironment("SCRAPER_CA_DIFF_SEED", 20270104);
  // Under a user-mode emulator the library's own code runs emulated too.
  const std::uint64_t bundles =
      fromEnvironment("SCRAPER_CA_DIFF_BUNDLES", testing::underEmulation() ? 1000 : 4000);
  testing::TempDir dir;
  Tally tally;
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < bundles && tally.differences < 5; ++i) {
    compareOne(dir, firstSeed + i, tally);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "seeds " << firstSeed << " to " << firstSeed + tally.bundles - 1 << ": "
            << tally.bundles << " bundles, " << tally.loaded << " loaded by both, "
            << tally.certificates << " certificates and " << tally.crls << " CRLs in them, "
            << tally.names << " names compared, " << tally.differences << " differences, "
            << seconds << " s\n";
  EXPECT_EQ(tally.differences, 0U);
  // The generator must keep reaching files that load, or the comparison of
  // the answers says nothing; and files that are refused.
  EXPECT_GT(tally.loaded * 4, tally.bundles) << "too few bundles load";
  EXPECT_LT(tally.loaded * 10, tally.bundles * 9) << "too few bundles are refused";
}

}  // namespace
}  // namespace scraper
