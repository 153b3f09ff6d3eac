/*
 * Loads the input pages, drives a parser over them pass by pass and prints the measurements. Page
 * contents stay in memory unchanged until the end, so a parser may keep pointers into them between
 * parse and release. Wall time is summed from the individual parse calls, while resource usage and
 * resident memory are sampled around the first pass only. Within that pass the order is samples,
 * parses, samples, node count, release.
 */
#include "run_passes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace scraper::bench {
namespace {

// The whole file, or false with the reason printed.
bool readFile(const char* path, std::string& out) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // read may deliver less than asked, so the loop continues at the offset reached. An end of
    // file before the size fstat gave counts as failure; an empty file skips the loop and
    // succeeds.
    while (ok && done < out.size()) {
      ssize_t got = ::read(fd, out.data() + done, out.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) ok = false;
      else done += static_cast<std::size_t>(got);
    }
  }
  if (!ok) std::fprintf(stderr, "%s: cannot read: %s\n", path, std::strerror(errno));
  ::close(fd);
  return ok;
}

std::int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t micros(const timeval& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

// Resident memory of this process in KiB (/proc/self/statm), or -1.
long residentKb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = -1;
  if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(f);
  // The kernel reports pages: with 4096-byte pages, 500 resident pages become 500 * 4 = 2000 KiB.
  return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int runPasses(int argc, char** argv, std::string_view name, PassParser& parser) {
  int passes = 1;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--passes") {
    std::string_view n = argv[2];
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), passes);
    // The number must use up the whole argument: "3x" stops at the x and is refused, as are "0"
    // and values too large for an int.
    if (ec != std::errc() || end != n.data() + n.size() || passes < 1) {
      std::fprintf(stderr, "--passes wants a number of at least 1, not %s\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--passes N] FILE...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> pages(static_cast<std::size_t>(argc - first));
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!readFile(argv[first + static_cast<int>(i)], pages[i])) return 1;
    bytes += pages[i].size();
  }
  parser.prepare(pages.size());

  std::vector<std::int64_t> passNs;
  rusage before{}, after{};
  long rssBefore = 0, rssAfter = 0;
  std::uint64_t nodes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass == 0) {
      // Resident memory is read before the usage snapshot here and after it at the end of the
      // pass, so the cost of reading /proc falls outside the measured interval.
      rssBefore = residentKb();
      ::getrusage(RUSAGE_SELF, &before);
    }
    std::int64_t total = 0;
    for (const std::string& page : pages) {
      std::int64_t start = nowNs();
      parser.parse(page);
      total += nowNs() - start;
    }
    passNs.push_back(total);
    if (pass == 0) {
      ::getrusage(RUSAGE_SELF, &after);
      rssAfter = residentKb();
      // Counting comes after both samples because its own memory would otherwise show up in them,
      // and before release, which drops the results it walks.
      nodes = parser.count();
    }
    parser.release();
  }

  std::printf("parser %.*s\nfiles %zu\nbytes %zu\npass_ns", static_cast<int>(name.size()),
              name.data(), pages.size(), bytes);
  for (std::int64_t ns : passNs) std::printf(" %lld", static_cast<long long>(ns));
  std::printf("\nfirst_user_us %lld\nfirst_sys_us %lld\nfirst_minflt %ld\nfirst_majflt %ld\n",
              static_cast<long long>(micros(after.ru_utime) - micros(before.ru_utime)),
              static_cast<long long>(micros(after.ru_stime) - micros(before.ru_stime)),
              after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt);
  std::printf("rss_before_kb %ld\nrss_after_kb %ld\nfirst_maxrss_kb %ld\nnodes %llu\n", rssBefore,
              rssAfter, after.ru_maxrss, static_cast<unsigned long long>(nodes));
  // Output is buffered, so a failed write may only surface at this flush; it then turns into exit
  // status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace scraper::bench
