// One parse in a fresh process, as a user's run makes it: reads a page file
// (not timed), parses it once into fresh memory and prints one line with the
// parse's wall and CPU time (user and system), its page faults, the tree's
// storage and the process's peak resident memory.
//
//   cold_parse [--thp-off] [--consume] PAGE
//
// --thp-off turns transparent huge pages off for this process
// (prctl PR_SET_THP_DISABLE) before anything is allocated; --consume reads
// through the stream the program uses, which hands the page's memory back
// as it goes, instead of the library's default of reading it in place.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "scraper/html/byte_stream.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/detail/tree_memory.h"

namespace {

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

}  // namespace

int main(int argc, char** argv) {
  bool consume = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--thp-off") {
      if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("prctl");
        return 2;
      }
    } else if (a == "--consume") {
      consume = true;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fputs("usage: cold_parse [--thp-off] [--consume] PAGE\n", stderr);
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::perror(path);
    return 2;
  }
  const std::size_t pageBytes = page.size();
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  scraper::XmlNode root;
  if (consume) {
    scraper::ConsumingStringStream stream(std::move(page));
    root = scraper::parseHtml(stream);
  } else {
    root = scraper::parseHtml(page);
  }
  const auto end = std::chrono::steady_clock::now();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double user = ms(after.ru_utime) - ms(before.ru_utime);
  const double sys = ms(after.ru_stime) - ms(before.ru_stime);
  std::printf(
      "wall_ms %.2f cpu_ms %.2f user_ms %.2f sys_ms %.2f minflt %ld page_MB %.2f "
      "tree_MB %.2f maxrss_MB %.2f\n",
      std::chrono::duration<double, std::milli>(end - start).count(), user + sys, user, sys,
      after.ru_minflt - before.ru_minflt, pageBytes / 1048576.0,
      scraper::bytesReserved(root) / 1048576.0, after.ru_maxrss / 1024.0);
  return 0;
}
