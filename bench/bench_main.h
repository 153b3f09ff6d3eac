// The common main of the page benchmarks.
#pragma once

#include <benchmark/benchmark.h>

// Registers `fn` for both pages (argument 0: python3-doc, 1: synthetic),
// timed in wall-clock milliseconds.
#define SCRAPER_PAGE_BENCHMARK(fn) \
  BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()

namespace scraper::bench {

// Sets up the allocator and runs the registered benchmarks with the
// command line's options; returns the process's exit status.
//
// By default freed memory stays in the process, so every iteration after
// the first reuses pages already mapped: the figures are those of the code
// measured, not of the kernel's page faults (the same for all benchmarks of
// the run). SCRAPER_BENCH_COLD=1 keeps the allocator's defaults, so that
// each tree, as in the program's single parse, is built on fresh pages.
int runBenchmarks(int argc, char** argv);

}  // namespace scraper::bench
