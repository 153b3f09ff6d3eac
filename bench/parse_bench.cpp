// Throughput of parseHtml on two 64 MB pages, next to libxml2's HTML parser
// (htmlReadMemory with recovery) and a plain byte-scanning loop over the
// same bytes, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_main.h"
#include "make_pages.h"
#include "markup_tokenizer.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/detail/tree_memory.h"

#if defined(SCRAPER_BENCH_LIBXML2)
#include <libxml/HTMLparser.h>
#endif

namespace {

// 64u << 20 is 67,108,864 bytes. The makers take it as a target and may write past it, so the
// throughput figures use page.size() instead.
constexpr std::size_t kPageSize = 64u << 20;

// Built on the first call and kept, so the cost falls before a timing loop starts and each later
// benchmark reads the same bytes.
const std::string& syntheticPage() {
  static const std::string page = scraper::bench::makeSyntheticPage(kPageSize);
  return page;
}

const std::string& docsPage() {
  static const std::string page = scraper::bench::makeDocsPage(kPageSize);
  return page;
}

const std::string& pageFor(const benchmark::State& state) {
  return state.range(0) == 0 ? docsPage() : syntheticPage();
}

// Must be called before the timing loop. After a false return the state is already marked as
// skipped, so the caller has to return without iterating.
bool usable(benchmark::State& state, const std::string& page) {
  if (page.empty()) {
    state.SkipWithError("no python3-doc HTML under /usr/share/doc/python3-doc/html");
    return false;
  }
  state.SetLabel(state.range(0) == 0 ? "python3-doc" : "synthetic");
  return true;
}

void BM_ParseHtml(benchmark::State& state) {
  const std::string& page = pageFor(state);
  if (!usable(state, page)) return;
  double treeBytes = 0;
  for (auto _ : state) {
    // The root lives inside the loop body, so letting go of the tree is timed along with building
    // it.
    scraper::XmlNode root = scraper::parseHtml(page);
    benchmark::DoNotOptimize(root);
    treeBytes = static_cast<double>(scraper::bytesReserved(root));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["tree_MB"] = treeBytes / (1 << 20);
}

// The tokenizer alone: every event of the page, no tree.
void BM_Tokenize(benchmark::State& state) {
  const std::string& page = pageFor(state);
  if (!usable(state, page)) return;
  for (auto _ : state) {
    // A pass reads the stream to its end, so each iteration needs a fresh stream and tokenizer.
    scraper::StringStream stream(page);
    scraper::MarkupTokenizer t;
    t.open(stream, "bench", scraper::kAllReaderOptions);
    std::uint64_t events = 0;
    // The end event is counted too, so even a page without markup or text gives 1.
    do {
      t.next();
      ++events;
    } while (t.kind() != scraper::xmlInputEnd);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The floor: one pass over the bytes with a test per byte, as a tokenizer's
// inner loop would make at the least.
void BM_ByteScan(benchmark::State& state) {
  const std::string& page = pageFor(state);
  if (!usable(state, page)) return;
  for (auto _ : state) {
    std::uint64_t tags = 0, lines = 0;
    for (char c : page) {
      if (c == '<') {
        ++tags;
      } else if (c == '\n') {
        ++lines;
      }
      // A compiler barrier for each byte: without it the loop could be vectorised and would no
      // longer stand for one test per byte.
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(tags);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

#if defined(SCRAPER_BENCH_LIBXML2)
void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  const std::string& page = pageFor(state);
  if (!usable(state, page)) return;
  // Recovery keeps broken markup going to the end of the page, and the two silencing flags keep
  // message printing out of the timing.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_COMPACT;
  for (auto _ : state) {
    // The length parameter is an int, so a page must stay below 2 GiB; 64 MB leaves ample room.
    htmlDocPtr doc =
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8", options);
    benchmark::DoNotOptimize(doc);
    // Freed in each iteration, or the documents would pile up in memory. The time for it counts,
    // as it does for the tree in BM_ParseHtml.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
SCRAPER_PAGE_BENCHMARK(BM_Libxml2HtmlReadMemory);
#endif

SCRAPER_PAGE_BENCHMARK(BM_ParseHtml);
SCRAPER_PAGE_BENCHMARK(BM_Tokenize);
SCRAPER_PAGE_BENCHMARK(BM_ByteScan);

}  // namespace

int main(int argc, char** argv) {
  return scraper::bench::runBenchmarks(argc, argv);
}
