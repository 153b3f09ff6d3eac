// Memory that the system refuses to a tree: a library on its own raises
// std::bad_alloc, and the program's new handler ends the run with its stop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <new>
#include <string_view>

#include "scraper/runtime/detail/process_stop.h"
#include "scraper/tree/xmltree.h"
#include "support/emulation.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRAPER_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SCRAPER_TEST_ASAN 1
#endif

namespace scraper {
namespace {

#if !defined(SCRAPER_TEST_ASAN)
// Leaves the process 64 MB of address space beyond what it has mapped.
void limitAddressSpace() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                       (rlim_t{64} << 20);
  const rlimit r{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) _exit(5);
}

// A text node of 256 MB: its chunk cannot be had under the limit. The
// bytes are never read, since the allocation comes first.
void makeHugeText() {
  static const char source[1] = {'x'};
  XmlDocument doc;
  (void)doc.newText(std::string_view(source, std::size_t{256} << 20));
}
#endif

TEST(ArenaMemoryDeathTest, ARefusedChunkIsBadAllocOrTheProgramsStop) {
#if defined(SCRAPER_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves the address space that the limit would take";
#else
  if (testing::underEmulation()) {
    GTEST_SKIP() << "under " << testing::kEmulator << " the address-space limit binds the emulator";
  }
  EXPECT_EXIT(
      {
        limitAddressSpace();
        try {
          makeHugeText();
        } catch (const std::bad_alloc&) {
          _exit(3);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        limitAddressSpace();
        installOutOfMemoryHandler();
        makeHugeText();
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "^out of memory\n$");
#endif
}

}  // namespace
}  // namespace scraper
