// Page bytes -> parseHtml -> the extraction run's report and the text form.
//
// Invariants beyond "no crash": the same page gives the same tree text and
// the same report every time; every text and comment prints with < > & " '
// escaped, every attribute value with < > & " escaped, and each undoes to
// the stored bytes; the tree holds only what the reader makes (lower-case
// tags of name bytes, no entity or verbatim nodes); findAll yields exactly
// the named elements in pre-order; a page without markup or references
// comes back as its own text with line breaks as LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/html/byte_stream.h"
#include "scraper/html/tree_builder.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper::fuzz {
namespace {

// Nested context elements make the report grow with the square of the
// nesting and more; past this many bytes (32 times the longest input) the
// input is abandoned.
constexpr std::size_t kReportCap = 128u << 10;

// Inputs are short (run with -max_len=4096), so a page that starts with
// this byte is put behind a run of filler without refill characters: the
// byte after it picks where the 8192-byte buffer's first window ends in
// the rest of the page, so refills and the buffer's growth are fuzzed too.
constexpr char kPadMarker = '\x01';
constexpr std::size_t kBufferSize = 8192;

struct ReportTooLarge {};

class CappedLineWriter final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    if (text_.size() + line.size() > kReportCap) throw ReportTooLarge{};
    text_.append(line);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

bool isNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool isNameByte(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool isName(std::string_view s) {
  if (s.empty() || !isNameStart(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!isNameByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string report(const XmlNode& root) {
  Entry entry;
  for (Descriptor& d : compiledInDescriptors()) add(entry.desc, std::move(d));
  CappedLineWriter out;
  getEntryFromHtml(out, entry, root);
  return out.text();
}

// "unknown_html_doc(<line>, <column>) Error: <text>".
bool wellFormedMessage(std::string_view m) {
  constexpr std::string_view kHead = "unknown_html_doc(";
  if (!m.starts_with(kHead)) return false;
  std::size_t i = kHead.size();
  auto digits = [&] {
    std::size_t start = i;
    while (i < m.size() && m[i] >= '0' && m[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || m.substr(i, 2) != ", ") return false;
  i += 2;
  if (!digits()) return false;
  return m.substr(i).starts_with(") Error: ");
}

void checkLeaf(const XmlNode& n) {
  std::string printed = toString(n);
  std::string undone;
  switch (kind(n)) {
    case NodeKind::xnText:
      FUZZ_CHECK(unescape(printed, "<>\"'", true, undone), printed);
      FUZZ_CHECK(undone == text(n), printed);
      break;
    case NodeKind::xnComment: {
      FUZZ_CHECK(printed.starts_with("<!-- ") && printed.ends_with(" -->"), printed);
      std::string_view body = std::string_view(printed).substr(5, printed.size() - 9);
      FUZZ_CHECK(unescape(body, "<>\"'", true, undone), printed);
      FUZZ_CHECK(undone == text(n), printed);
      break;
    }
    case NodeKind::xnCData:
      FUZZ_CHECK(printed == "<![CDATA[" + std::string(text(n)) + "]]>", printed);
      break;
    default:
      invariantFailed("the reader made an entity or verbatim-text node", printed);
  }
}

void checkElement(XmlDocument& scratch, const XmlNode& e) {
  std::string_view name = tag(e);
  FUZZ_CHECK(isName(name), name);
  for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), name);
  StringTable table = attrs(e);
  if (!table) return;
  forEachEntry(table, [&](std::string_view key, std::string_view value) {
    // An attribute whose name could not be read is kept under the empty key.
    FUZZ_CHECK(key.empty() || isName(key), key);
    FUZZ_CHECK(hasKey(table, key), key);
    XmlNode alone = scratch.newElement(name);
    StringTable one = scratch.newStringTable(TableMode::tmCaseSensitive);
    put(one, key, value);
    setAttrs(alone, one);
    std::string printed = toString(alone);
    std::string head = "<" + std::string(name) + " " + std::string(key) + "=\"";
    FUZZ_CHECK(printed.starts_with(head) && printed.ends_with("\" />"), printed);
    std::string_view escaped =
        std::string_view(printed).substr(head.size(), printed.size() - head.size() - 4);
    std::string undone;
    FUZZ_CHECK(unescape(escaped, "<>\"", false, undone), printed);
    FUZZ_CHECK(undone == value, printed);
  });
}

// Every node below `root` in pre-order, without recursion.
std::vector<XmlNode> preOrder(const XmlNode& root) {
  std::vector<XmlNode> order;
  std::vector<XmlNode> pending{root};
  while (!pending.empty()) {
    XmlNode n = pending.back();
    pending.pop_back();
    order.push_back(n);
    if (kind(n) != NodeKind::xnElement) continue;
    for (std::int64_t i = len(n); i-- > 0;) pending.push_back(n[i]);
  }
  return order;
}

void checkSearch(const XmlNode& root, const std::vector<XmlNode>& order, std::string_view name) {
  std::vector<XmlNode> expected;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (kind(order[i]) == NodeKind::xnElement && tag(order[i]) == name) {
      expected.push_back(order[i]);
    }
  }
  std::vector<XmlNode> found = findAll(root, name);
  FUZZ_CHECK(found == expected, name);
}

// The page with line breaks as LF and a leading byte-order mark dropped:
// what a page without markup reads as (a NUL byte is data).
std::string plainText(std::string_view page) {
  if (page.starts_with("\xEF\xBB\xBF")) page.remove_prefix(3);
  std::string out;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\r') {
      out += '\n';
      if (i + 1 < page.size() && page[i + 1] == '\n') ++i;
    } else {
      out += page[i];
    }
  }
  return out;
}

void checkPage(std::string_view page) {
  XmlNode root = parseHtml(page);
  FUZZ_CHECK(static_cast<bool>(root), page);
  std::string form = toString(root);
  std::string first = report(root);

  std::vector<XmlNode> order = preOrder(root);
  XmlDocument scratch;
  for (const XmlNode& n : order) {
    if (kind(n) == NodeKind::xnElement) {
      checkElement(scratch, n);
    } else {
      checkLeaf(n);
    }
  }
  for (std::string_view name : {"a", "div", "p", "document"}) checkSearch(root, order, name);

  if (page.find_first_of("<&") == std::string_view::npos) {
    std::string joined;
    for (const XmlNode& n : order) {
      if (kind(n) == NodeKind::xnText) joined += text(n);
    }
    FUZZ_CHECK(joined == plainText(page), joined);
  }

  // The same page again, through a stream and with the messages kept.
  StringStream stream(page);
  std::vector<std::string> messages;
  XmlNode again = parseHtml(stream, "unknown_html_doc", messages);
  for (const std::string& m : messages) FUZZ_CHECK(wellFormedMessage(m), m);
  FUZZ_CHECK(toString(again) == form, form);
  FUZZ_CHECK(report(again) == first, first);
}

}  // namespace
}  // namespace scraper::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  std::string padded;
  if (size >= 2 && page[0] == scraper::fuzz::kPadMarker) {
    std::size_t boundary = static_cast<unsigned char>(page[1]) * 8u;
    padded.assign(scraper::fuzz::kBufferSize - std::min(boundary, scraper::fuzz::kBufferSize), 'p');
    padded.append(page.substr(2));
    page = padded;
  }
  try {
    scraper::fuzz::checkPage(page);
  } catch (const scraper::Error& e) {
    // Nesting past the call-depth limit: the program stops with its report.
    if (e.kind() != scraper::ErrorKind::ekCallDepthError) throw;
  } catch (const scraper::fuzz::ReportTooLarge&) {
    // Nested contexts print a report far larger than the page, by design.
  }
  return 0;
}
