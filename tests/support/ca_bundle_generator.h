// CA files written byte by byte, to set the CA file index beside the TLS
// library's own load of the same file.
//
// Consumes a stream of choices and produces the text of a CA file: blocks
// of certificates, of TRUSTED CERTIFICATEs with trust settings and other
// auxiliary data, of CRLs, blocks the library passes over and text between
// them, mixed in one bundle. All DER is written element by element, with
// what careless and hostile writers make: tags with the constructed bit
// flipped, long-form, non-minimal and indefinite lengths, every string type
// the library knows and values of no string type, empty names, empty,
// multi-valued and repeated relative names, huge names, versions, serial
// numbers, times and bit strings off their strict form, broken trust
// settings and extensions, certificates repeated in one bundle. A bundle
// draws its names from a few of its own, each spelt in several ways (case,
// white space, string type, the order inside a relative name), so that
// lookups by name meet equal names of other bytes. Nothing is signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>

namespace scraper::testing {

// Where the generator's choices come from. Choice 0 is always the plainest
// one, so a stream that has run dry ends the bundle soon.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number in [0, n); 0 when n is 0 or 1.
  virtual std::uint32_t below(std::uint32_t n) = 0;
  // True about once in `n` times (never on choice 0, unless n <= 1).
  bool oneIn(std::uint32_t n) { return n <= 1 || below(n) == n - 1; }
};

// Choices from a seeded generator: the same seed, the same bundle.
class SeededChoices : public Choices {
 public:
  explicit SeededChoices(std::uint64_t seed) : random_(seed) {}
  std::uint32_t below(std::uint32_t n) override {
    return n <= 1 ? 0 : static_cast<std::uint32_t>(random_() % n);
  }

 private:
  std::mt19937_64 random_;
};

// Choices read from bytes (a fuzzer's input): one byte for a choice among
// up to 256, two or four for more; 0 once the bytes are used up.
class ByteChoices : public Choices {
 public:
  explicit ByteChoices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t below(std::uint32_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The text of one CA file.
std::string generateCaBundle(Choices& choices);

}  // namespace scraper::testing
