#include "scraper/flow.h"

#include <optional>
#include <utility>

#include "scraper/extraction.h"
#include "scraper/fetch/uri.h"
#include "scraper/html/byte_stream.h"
#include "scraper/html/tree_builder.h"
#include "scraper/page_file.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

namespace {

// Runs `step`. The first failure is kept in `failure`; the reader of the
// output gone ends the step quietly: the rest would reach no one. Any
// failure that is not one of the system's own errors still ends the run
// with a report.
template <class Step>
void guarded(std::optional<Error>& failure, Step&& step) {
  try {
    step();
  } catch (const OutputClosed&) {
  } catch (const Error& e) {
    if (!failure) failure = e;
  } catch (const std::exception& e) {
    if (!failure) failure = Error(ErrorKind::ekAssertionDefect, e.what());
  }
}

// Reads the page into its tree, then prints the descriptor list and the
// report, or the values alone. The list and then the tree are released on
// the way out, also after a failure.
void extract(ByteStream& page, LineWriter& out, const RunOptions& options, CallFrame& frame) {
  frame.setLine(__LINE__);
  XmlNode node = parseHtml(page);
  frame.setLine(__LINE__);
  Entry entry;
  const bool given = !options.descriptors.empty();
  for (Descriptor d : given ? options.descriptors : compiledInDescriptors()) {
    add(entry.desc, std::move(d));
  }
  const FindScope scope = given ? FindScope::fsSelfAndDescendants : FindScope::fsDescendants;
  if (options.valuesOnly) {
    frame.setLine(__LINE__);
    getValuesFromHtml(out, entry, node, scope);
    return;
  }
  frame.setLine(__LINE__);
  echoBinSafe(out, {toString(entry)});
  frame.setLine(__LINE__);
  getEntryFromHtml(out, entry, node, scope);
}

int finish(const std::optional<Error>& failure) {
  if (!failure) return 0;
  reportUnhandledError(*failure);
  return 1;
}

}  // namespace

int runScraper(std::FILE* in, LineWriter& out, const PageSourceFactory& makeSource,
               const RunOptions& options) {
  SCRAPER_NAMED_FRAME(frame, "runScraper");
  std::optional<Error> failure;
  guarded(failure, [&] {
    frame.setLine(__LINE__);
    std::unique_ptr<PageSource> client = makeSource();
    const bool echo = !options.valuesOnly;
    frame.setLine(__LINE__);
    if (echo) echoBinSafe(out, {"URL:"});
    frame.setLine(__LINE__);
    std::string url = readLine(in);
    // A password in the address is not echoed: the line often ends up in logs.
    if (echo) echoBinSafe(out, {"given url is: ", maskPassword(url)});
    guarded(failure, [&] {
      frame.setLine(__LINE__);
      // The reader takes the body over and lets go of it as it reads: the
      // page's bytes are not needed once the tree holds what it keeps.
      ConsumingStringStream body(client->getContent(url));
      extract(body, out, options, frame);
    });
    guarded(failure, [&] { client->close(); });
  });
  return finish(failure);
}

int runScraperOnFile(std::string_view path, LineWriter& out, const RunOptions& options) {
  SCRAPER_NAMED_FRAME(frame, "runScraperOnFile");
  std::optional<Error> failure;
  guarded(failure, [&] {
    frame.setLine(__LINE__);
    PageFile page(path);
    extract(page, out, options, frame);
  });
  return finish(failure);
}

}  // namespace scraper
