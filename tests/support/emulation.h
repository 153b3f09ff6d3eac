// Whether the tests were built to run under a user-mode emulator (a cross
// build whose CTest runs every test through qemu-user), and which one.
// Under qemu-user the kernel cannot start the target's programs by itself
// (no binfmt handler), so a test that re-executes its own binary cannot
// run as written.
#pragma once

#include <string_view>

namespace scraper::testing {

#if defined(SCRAPER_TEST_EMULATOR)
inline constexpr std::string_view kEmulator = SCRAPER_TEST_EMULATOR;
#else
inline constexpr std::string_view kEmulator = {};
#endif

// True in a cross build whose tests run through an emulator.
inline constexpr bool underEmulation() {
  return !kEmulator.empty();
}

}  // namespace scraper::testing
