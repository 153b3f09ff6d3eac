#include "scraper/flow.h"

#include <optional>
#include <utility>

#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/fetch/uri.h"
#include "scraper/html/byte_stream.h"
#include "scraper/html/tree_builder.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

namespace {

// Any failure that is not one of the system's own errors still ends the run
// with a report.
Error asError(const std::exception& e) { return Error(ErrorKind::ekAssertionDefect, e.what()); }

}  // namespace

int runScraper(std::FILE* in, LineWriter& out, const PageSourceFactory& makeSource) {
  SCRAPER_NAMED_FRAME(frame, "runScraper");
  std::optional<Error> failure;
  try {
    frame.setLine(__LINE__);
    std::unique_ptr<PageSource> client = makeSource();

    frame.setLine(__LINE__);
    echoBinSafe(out, {"URL:"});
    frame.setLine(__LINE__);
    std::string url = readLine(in);
    // A password in the address is not echoed: the line often ends up in logs.
    echoBinSafe(out, {"given url is: ", maskPassword(url)});

    Entry entry;
    XmlNode node;
    try {
      frame.setLine(__LINE__);
      // The reader takes the body over and lets go of it as it reads: the
      // page's bytes are not needed once the tree holds what it keeps.
      ConsumingStringStream body(client->getContent(url));
      frame.setLine(__LINE__);
      node = parseHtml(body);
      frame.setLine(__LINE__);
      for (Descriptor& d : compiledInDescriptors()) add(entry.desc, std::move(d));
      frame.setLine(__LINE__);
      echoBinSafe(out, {toString(entry)});
      frame.setLine(__LINE__);
      getEntryFromHtml(out, entry, node);
    } catch (const OutputClosed&) {
      // The reader has gone: the rest of the report would reach no one.
    } catch (const Error& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = asError(e);
    }
    entry.desc.clear();
    node = XmlNode();
    try {
      client->close();
    } catch (const Error& e) {
      if (!failure) failure = e;
    }
  } catch (const OutputClosed&) {
    // Gone at the prompt or the address line: nothing is read or fetched.
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = asError(e);
  }
  if (failure) {
    reportUnhandledError(*failure);
    return 1;
  }
  return 0;
}

}  // namespace scraper
