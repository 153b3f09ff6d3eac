// The extraction run over large generated pages.
//
// A generator with a fixed seed builds a tree shaped like a real page
// (nested divs holding headings, paragraphs, lists and links with 2 to 5
// attributes, white space between block elements) and writes the markup it
// stands for alongside, so figures can be given per page byte. The run uses
// the four compiled-in descriptors, once with the lines counted only and
// once written to /dev/null with one write(2) per line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/tree/detail/child_collector.h"
#include "scraper/tree/xmltree.h"

namespace scraper {
namespace {

constexpr std::string_view kWords[] = {
    "the",  "page",  "of",    "news", "and",     "more",    "about", "scraping", "data",
    "with", "links", "items", "list", "content", "section", "read",  "latest",   "world",
};
// someAttrs draws until it has up to five different names, so this list must never shrink below
// five or that loop would not end. "href" is left out, so that only links carry it.
constexpr std::string_view kAttrNames[] = {"class", "id",     "title",   "style",
                                           "rel",   "target", "data-id", "role"};

// Builds tree and markup in step: text, open and close each add to both, and nodes_ counts
// elements and texts but not attributes. The random draws decide the shape, so adding, removing or
// reordering a pick changes the whole page after it. One object makes one page, since nodes_ and
// html_ are not reset between calls of generate.
class PageGenerator {
 public:
  explicit PageGenerator(std::size_t targetNodes) : target_(targetNodes) {}

  // Builds the page the way the HTML reader does: children are collected
  // on one stack and each element gets them when it closes.
  XmlNode generate() {
    // The target is tested only between top-level blocks, so the finished page usually has
    // somewhat more nodes than asked for, by what the last block adds beyond it.
    Open html = open("html", {});
    Open body = open("body", {});
    while (nodes_ < target_) block(0);
    close(body);
    close(html);
    // Closing html leaves it as the only entry on the stack. This wrapper takes it off from mark 0
    // and is in neither the node count nor the markup.
    XmlNode root = doc_.newElement("document");
    children_.finish(root, 0);
    return root[0];
  }

  XmlDocument& doc() { return doc_; }
  std::size_t nodes() const { return nodes_; }
  std::size_t pageBytes() const { return html_.size(); }

 private:
  // Gives 0 to n - 1, so n must not be 0. The standard fixes the engine's sequence, while the
  // library's distributions may differ between implementations; the slight bias of the modulo does
  // not matter here.
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  std::string words(std::uint32_t count) {
    std::string s;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) s += ' ';
      s += kWords[pick(std::size(kWords))];
    }
    return s;
  }

  // An element still being filled, with the height of the children stack when it was opened.
  // Everything above that mark at closing time is its child, so elements must be closed innermost
  // first.
  struct Open {
    XmlNode element;
    std::size_t mark;
  };

  // The text enters the markup unescaped, which holds only while kWords has no markup characters
  // such as "<" or "&".
  void text(std::string_view s) {
    children_.push(doc_.newText(s));
    html_ += s;
    ++nodes_;
  }

  // White space is a text node of its own and counts as one: depth 2 gives a line feed and four
  // spaces, 5 bytes.
  void space(int depth) {
    std::string s = "\n";
    s.append(static_cast<std::size_t>(depth) * 2, ' ');
    text(s);
  }

  // An element whose children follow until `close`.
  Open open(std::string_view tag, const std::vector<std::string>& attrNames) {
    XmlNode e = doc_.newElement(tag);
    ++nodes_;
    html_ += '<';
    html_ += tag;
    // An element without attributes gets no table at all, so the tree's size per node reflects the
    // mix of both kinds.
    if (!attrNames.empty()) {
      StringTable t = doc_.newStringTable(TableMode::tmCaseSensitive);
      setAttrs(e, t);
      for (const std::string& name : attrNames) {
        // A link target runs from "/item/0" to "/item/99999". Other values are one or two words
        // with a number from 0 to 99 joined on, such as "news42".
        std::string value = name == "href" ? "/item/" + std::to_string(pick(100000))
                                           : words(1 + pick(2)) + std::to_string(pick(100));
        put(t, name, value);
        html_ += ' ';
        html_ += name;
        html_ += "=\"";
        html_ += value;
        html_ += '"';
      }
    }
    html_ += '>';
    return Open{e, children_.mark()};
  }

  // finish has to come before push: it takes the children above the mark, and only then may the
  // element go on the stack as a child of its own parent.
  void close(const Open& o) {
    children_.finish(o.element, o.mark);
    children_.push(o.element);
    html_ += "</";
    html_ += tag(o.element);
    html_ += '>';
  }

  std::vector<std::string> someAttrs(bool link) {
    std::vector<std::string> names;
    if (link) names.push_back("href");
    const std::uint32_t count = 2 + pick(4) - (link ? 1 : 0);
    // Draws again on a repeated name, so the names stay distinct and the table and the markup hold
    // the same attributes.
    while (names.size() < count) {
      std::string n(kAttrNames[pick(std::size(kAttrNames))]);
      bool repeated = false;
      for (const std::string& m : names) repeated = repeated || m == n;
      if (!repeated) names.push_back(n);
    }
    return names;
  }

  void link() {
    Open a = open("a", someAttrs(true));
    text(words(1 + pick(3)));
    close(a);
  }

  // One paragraph in three has attributes. Each text run ends in a space, to keep it apart from
  // the link or the run after it.
  void paragraph(int depth) {
    space(depth);
    Open p = open("p", pick(3) == 0 ? someAttrs(false) : std::vector<std::string>{});
    const std::uint32_t parts = 1 + pick(3);
    for (std::uint32_t i = 0; i < parts; ++i) {
      text(words(3 + pick(8)) + " ");
      if (pick(2) == 0) link();
    }
    close(p);
  }

  // Each item adds four nodes (white space, li, a and its text), and the list itself three more,
  // so 2 to 7 items make 11 to 31 nodes.
  void list(int depth) {
    space(depth);
    Open ul = open("ul", someAttrs(false));
    const std::uint32_t items = 2 + pick(6);
    for (std::uint32_t i = 0; i < items; ++i) {
      space(depth + 1);
      Open li = open("li", {});
      link();
      close(li);
    }
    space(depth);
    close(ul);
  }

  void block(int depth) {
    space(depth);
    Open div = open("div", someAttrs(false));
    if (pick(2) == 0) {
      space(depth + 1);
      Open heading = open(pick(2) == 0 ? "h2" : "h3", {});
      text(words(2 + pick(4)));
      close(heading);
    }
    const std::uint32_t parts = 1 + pick(4);
    for (std::uint32_t i = 0; i < parts; ++i) {
      switch (pick(4)) {
        case 0:
          paragraph(depth + 1);
          break;
        case 1:
          list(depth + 1);
          break;
        default:
          // Half of the draws land here and a block has 2.5 parts on average, so each block would
          // lead to 1.25 more and the recursion might never end. The limit stops it at depth 6,
          // where a paragraph takes the block's place.
          if (depth < 6) {
            block(depth + 1);
          } else {
            paragraph(depth + 1);
          }
          break;
      }
    }
    space(depth);
    close(div);
  }

  std::size_t target_;
  std::size_t nodes_ = 0;
  // With a fixed seed each generator draws the same sequence, so all iterations of BM_BuildTree
  // build the same page.
  std::mt19937_64 rng_{20261222};
  XmlDocument doc_;
  ChildCollector children_;
  std::string html_;
};

struct Page {
  XmlNode root;
  std::size_t nodes = 0;
  std::size_t pageBytes = 0;
  std::size_t treeBytes = 0;
};

// Built once, by the first benchmark that asks and before its timing loop, then shared. The root
// outlives the generator and its document, so this relies on a node keeping its tree's memory
// alive.
const Page& page() {
  static const Page built = [] {
    PageGenerator g(3'000'000);
    Page p;
    p.root = g.generate();
    p.nodes = g.nodes();
    p.pageBytes = g.pageBytes();
    p.treeBytes = g.doc().bytesReserved();
    return p;
  }();
  return built;
}

Entry compiledInEntry() {
  Entry e;
  for (Descriptor& d : compiledInDescriptors()) add(e.desc, std::move(d));
  return e;
}

// Call it after the timing loop, because the byte total depends on the final iteration count.
void reportPage(benchmark::State& state, const Page& p) {
  state.counters["nodes"] = static_cast<double>(p.nodes);
  // Megabytes here are 1e6 bytes, whereas tree_MB in parse_bench divides by 1 << 20, so the two do
  // not compare directly.
  state.counters["page_MB"] = static_cast<double>(p.pageBytes) / 1e6;
  state.counters["tree_MB"] = static_cast<double>(p.treeBytes) / 1e6;
  state.counters["tree_bytes_per_node"] =
      static_cast<double>(p.treeBytes) / static_cast<double>(p.nodes);
  state.counters["tree_bytes_per_page_byte"] =
      static_cast<double>(p.treeBytes) / static_cast<double>(p.pageBytes);
  // The library multiplies this by the iterations and divides by the time: 3,000,000 nodes at 100
  // ms an iteration show as 30 million a second.
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(p.nodes),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.pageBytes));
}

void BM_ExtractionCounting(benchmark::State& state) {
  const Page& p = page();
  const Entry entry = compiledInEntry();
  std::size_t outputBytes = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    // A new writer for each iteration, so the bytes and lines reported are those of one run and
    // not a running total.
    CountingLineWriter out;
    getEntryFromHtml(out, entry, p.root);
    outputBytes = out.bytes();
    lines = out.lines();
    benchmark::DoNotOptimize(outputBytes);
  }
  reportPage(state, p);
  state.counters["output_MB"] = static_cast<double>(outputBytes) / 1e6;
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_ExtractionDevNull(benchmark::State& state) {
  const Page& p = page();
  const Entry entry = compiledInEntry();
  // Opened once outside the loop, so that only the writes are timed. The iterations share this
  // descriptor, so a writer must leave it open when it is destroyed.
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    FdLineWriter out(fd);
    getEntryFromHtml(out, entry, p.root);
  }
  ::close(fd);
  reportPage(state, p);
}

// The run's searches and attribute tests alone, without text forms or lines:
// the part of the run that walks the tree.
void BM_SearchesOnly(benchmark::State& state) {
  const Page& p = page();
  const Entry entry = compiledInEntry();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    std::vector<XmlNode> contexts;
    std::vector<XmlNode> targets;
    for (const Descriptor& d : entry.desc) {
      // Clearing keeps the vector's capacity, so later searches allocate less and the figure stays
      // closer to the tree walk itself.
      contexts.clear();
      findAll(p.root, d.html_context_tag, contexts);
      for (const XmlNode& c : contexts) {
        targets.clear();
        findAll(c, d.html_tag, targets);
        // Both outcomes add to the sum, so the attribute test cannot be optimised away. The
        // counter is therefore no plain count: three targets, one of them with the attribute, add
        // 4.
        for (const XmlNode& t : targets) found += hasKey(attrs(t), d.attrs) ? 2 : 1;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  reportPage(state, p);
  state.counters["found"] = static_cast<double>(found);
}

// Building the same page through the tree API, for the cost per node.
void BM_BuildTree(benchmark::State& state) {
  std::size_t nodes = 0;
  std::size_t treeBytes = 0;
  std::size_t pageBytes = 0;
  for (auto _ : state) {
    // The generator is made and destroyed inside the loop, so the time also covers the random
    // draws, the markup string and the release of the tree.
    PageGenerator g(static_cast<std::size_t>(state.range(0)));
    XmlNode root = g.generate();
    nodes = g.nodes();
    treeBytes = g.doc().bytesReserved();
    pageBytes = g.pageBytes();
    benchmark::DoNotOptimize(root);
  }
  state.counters["nodes_per_s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tree_bytes_per_node"] =
      static_cast<double>(treeBytes) / static_cast<double>(nodes);
  state.counters["tree_bytes_per_page_byte"] =
      static_cast<double>(treeBytes) / static_cast<double>(pageBytes);
}

// At least two seconds of measuring, since one pass over millions of nodes is slow and a short run
// would average few iterations.
BENCHMARK(BM_ExtractionCounting)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExtractionDevNull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildTree)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scraper

BENCHMARK_MAIN();
