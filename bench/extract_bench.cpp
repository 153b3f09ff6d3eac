// The extraction run over the parsed 64 MB pages of parse_bench, next to
// the parse that builds their trees, in the same run.
//
// Each page is parsed once; the run's four compiled-in descriptors then go
// over its tree with the lines counted only (the run's own work: searches,
// attribute tests, text forms and line assembly) and with the lines written
// to /dev/null, one write(2) each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_main.h"
#include "make_pages.h"
#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/html/tree_builder.h"

namespace {

constexpr std::size_t kPageSize = 64u << 20;

struct ParsedPage {
  std::string html;
  scraper::XmlNode root;
};

const ParsedPage& parsedPage(const benchmark::State& state) {
  static ParsedPage docs{scraper::bench::makeDocsPage(kPageSize), {}};
  static ParsedPage synthetic{scraper::bench::makeSyntheticPage(kPageSize), {}};
  ParsedPage& p = state.range(0) == 0 ? docs : synthetic;
  if (!p.root && !p.html.empty()) p.root = scraper::parseHtml(p.html);
  return p;
}

bool usable(benchmark::State& state, const ParsedPage& p) {
  if (p.html.empty()) {
    state.SkipWithError("no python3-doc HTML under /usr/share/doc/python3-doc/html");
    return false;
  }
  state.SetLabel(state.range(0) == 0 ? "python3-doc" : "synthetic");
  return true;
}

scraper::Entry compiledInEntry() {
  return scraper::Entry{scraper::compiledInDescriptors()};
}

void BM_Parse(benchmark::State& state) {
  const ParsedPage& p = parsedPage(state);
  if (!usable(state, p)) return;
  for (auto _ : state) {
    scraper::XmlNode root = scraper::parseHtml(p.html);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.html.size()));
}

void BM_ExtractCounting(benchmark::State& state) {
  const ParsedPage& p = parsedPage(state);
  if (!usable(state, p)) return;
  const scraper::Entry entry = compiledInEntry();
  std::size_t bytes = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    scraper::CountingLineWriter out;
    scraper::getEntryFromHtml(out, entry, p.root);
    bytes = out.bytes();
    lines = out.lines();
    benchmark::DoNotOptimize(bytes);
  }
  // Page bytes per second, comparable with the parse's figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.html.size()));
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_ExtractDevNull(benchmark::State& state) {
  const ParsedPage& p = parsedPage(state);
  if (!usable(state, p)) return;
  const scraper::Entry entry = compiledInEntry();
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    scraper::FdLineWriter out(fd);
    scraper::getEntryFromHtml(out, entry, p.root);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.html.size()));
}

SCRAPER_PAGE_BENCHMARK(BM_Parse);
SCRAPER_PAGE_BENCHMARK(BM_ExtractCounting);
SCRAPER_PAGE_BENCHMARK(BM_ExtractDevNull);

}  // namespace

int main(int argc, char** argv) {
  return scraper::bench::runBenchmarks(argc, argv);
}
