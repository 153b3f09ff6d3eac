/*
 * Sets glibc malloc's thresholds, then runs Google Benchmark on the command line.
 */
#include "bench_main.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace scraper::bench {

int runBenchmarks(int argc, char** argv) {
  const char* cold = std::getenv("SCRAPER_BENCH_COLD");
  if (cold == nullptr || std::string_view(cold) != "1") {
    // Blocks below 32 MiB now come from the heap, whose top keeps up to 1 GiB free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace scraper::bench
