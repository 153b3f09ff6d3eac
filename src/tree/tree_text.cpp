// The text form of a node: indented markup with escaped text.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/call_frame.h"
#include "tree/byte_copy.h"
#include "tree/node_obj.h"
#include "tree/xmltree.h"

namespace scraper {

namespace {

// Bit 1: replaced in text; bit 2: replaced in attribute values.
constexpr auto kEscapes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : {'<', '>', '&', '"'}) table[c] = 3;
  table[static_cast<unsigned char>('\'')] = 1;
  return table;
}();

constexpr bool escapedBy(std::uint8_t mask, char c) {
  return (kEscapes[static_cast<unsigned char>(c)] & mask) != 0;
}

#if defined(__SSE2__)
// Bit i set when byte i of the block is one that `kMask` escapes.
template <std::uint8_t kMask>
unsigned escapeBits(const char* block) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  // '<' and '>' differ only in bit 1, '"' and '&' only in bit 2, and no
  // other byte gives either pair's value once that bit is set: two tests
  // find all four.
  __m128i hit =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')),
                   _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')));
  if constexpr (escapedBy(kMask, '\'')) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// High bit set in each byte of `w` that `kMask` escapes, and possibly in
// bytes above one that it escapes, so the lowest set bit is exact.
template <std::uint8_t kMask>
std::uint64_t escapeBits8(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  // The same pairing of '<' with '>' and '"' with '&' as escapeBits.
  std::uint64_t hits = zeroBytes((w | (kOnes * 0x02)) ^ (kOnes * '>')) |
                       zeroBytes((w | (kOnes * 0x04)) ^ (kOnes * '&'));
  if constexpr (escapedBy(kMask, '\'')) hits |= zeroBytes(w ^ (kOnes * '\''));
  return hits;
}

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The length of the longest prefix of `p[0, n)` that needs no escape. The
// last block overlaps the one before it instead of reading past the end:
// its bytes before the overlap are known to be plain.
template <std::uint8_t kMask>
std::size_t plainPrefix(const char* p, std::size_t n) {
  static_assert(std::endian::native == std::endian::little);
#if defined(__SSE2__)
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) {
      if (const unsigned bits = escapeBits<kMask>(p + i)) {
        return i + static_cast<std::size_t>(std::countr_zero(bits));
      }
    }
    const unsigned bits = escapeBits<kMask>(p + n - 16);
    return bits == 0 ? n : n - 16 + static_cast<std::size_t>(std::countr_zero(bits));
  }
#endif
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t bits = escapeBits8<kMask>(load8(p + i))) {
      return i + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
    }
  }
  if (i == n) return n;
  if (n >= 8) {
    const std::uint64_t bits = escapeBits8<kMask>(load8(p + n - 8));
    return bits == 0 ? n : n - 8 + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
  }
  while (i < n && !escapedBy(kMask, p[i])) ++i;
  return i;
}

std::string_view replacementOf(char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    default:
      return "&apos;";
  }
}

// Appends to a string through a raw cursor: the string grows in steps
// (resize zero-fills each step) and is cut to the written length when the
// sink ends, so each small append is a bounds check and a copy instead of
// a library call. A sink over a TextForm's storage instead writes from the
// start and leaves the string's size as it is: its room is reused by the
// next form without being cleared again.
class TextSink {
 public:
  explicit TextSink(std::string& s) : s_(s), start_(s.size()), written_(nullptr) { reset(); }
  TextSink(std::string& s, std::size_t* written) : s_(s), start_(0), written_(written) { reset(); }
  ~TextSink() {
    const auto n = static_cast<std::size_t>(cur_ - s_.data());
    if (written_ != nullptr) {
      *written_ = n;
    } else {
      s_.resize(n);
    }
  }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void put(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    copyBytes(cur_, p, n);
    cur_ += n;
  }
  void put(std::string_view v) { put(v.data(), v.size()); }
  void put(char c) {
    if (cur_ == end_) grow(1);
    *cur_++ = c;
  }
  void fill(std::size_t n, char c) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    std::memset(cur_, c, n);
    cur_ += n;
  }

 private:
  void reset() {
    cur_ = s_.data() + start_;
    end_ = s_.data() + s_.size();
  }

  // Steps double with what this sink has written, from 256 bytes, so a
  // short form zero-fills little and a long one amortises its steps.
  [[gnu::noinline]] void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(cur_ - s_.data());
    std::size_t step = used - start_;
    if (step < 256) step = 256;
    if (step < n) step = n;
    s_.resize(used + step);
    cur_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  std::size_t start_;
  std::size_t* written_;
  char* cur_;
  char* end_;
};

// Appends runs of bytes that need no escape whole.
template <std::uint8_t kMask>
void appendEscaped(TextSink& out, std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  for (;;) {
    const std::size_t run = plainPrefix<kMask>(p, n);
    out.put(p, run);
    if (run == n) return;
    out.put(replacementOf(p[run]));
    p += run + 1;
    n -= run + 1;
  }
}

void putIndent(TextSink& out, std::int64_t indent, bool newLines) {
  if (newLines) out.put('\n');
  if (indent > 0) out.fill(static_cast<std::size_t>(indent), ' ');
}

bool isTextLike(const XmlNodeObj* n) {
  return n->k == NodeKind::xnText || n->k == NodeKind::xnVerbatimText;
}

bool hasTextChild(const XmlElementObj* e) {
  const KidRef* kids = kidArray(e);
  for (std::uint32_t i = 0; i < e->count; ++i) {
    NodeKind k = kidKind(kids[i]);
    if (k == NodeKind::xnText || k == NodeKind::xnVerbatimText || k == NodeKind::xnEntity) {
      return true;
    }
  }
  return false;
}

struct TextOut {
  TextSink* sink;
  std::int64_t indentWidth;
};

// Everything but the walk itself is kept out of line, so that the recursive
// frame stays small (the walk may go 2000 levels deep).
[[gnu::noinline]] void addLeaf(const XmlNodeObj* n, TextSink& out) {
  const std::string_view s = nodeString(n);
  switch (n->k) {
    case NodeKind::xnText:
      appendEscaped<1>(out, s);
      return;
    case NodeKind::xnVerbatimText:
      out.put(s);
      return;
    case NodeKind::xnComment:
      out.put("<!-- ");
      appendEscaped<1>(out, s);
      out.put(" -->");
      return;
    case NodeKind::xnCData:
      out.put("<![CDATA[");
      out.put(s);
      out.put("]]>");
      return;
    case NodeKind::xnEntity:
      out.put('&');
      out.put(s);
      out.put(';');
      return;
    case NodeKind::xnElement:
      return;
  }
}

// Writes the indent, "<", the tag and the attributes, and " />" for an
// element without children.
[[gnu::noinline]] void openTag(const XmlElementObj* e, TextSink& out, std::int64_t indent,
                               bool newLines, bool afterText) {
  if (indent > 0 && !afterText) putIndent(out, indent, newLines);
  out.put('<');
  out.put(nodeString(e));
  if (e->attrs != nullptr) {
    forEachRecord(*e->attrs, [&out](std::string_view key, std::string_view value) {
      out.put(' ');
      out.put(key);
      out.put("=\"");
      appendEscaped<2>(out, value);
      out.put('"');
    });
  }
  if (e->count == 0) out.put(" />");
}

[[gnu::noinline]] void closeTag(const XmlElementObj* e, TextSink& out, std::int64_t indent,
                                bool newLines, bool mixed) {
  if (!mixed) putIndent(out, indent, newLines);
  out.put("</");
  out.put(nodeString(e));
  out.put('>');
}

void addNode(const XmlNodeObj* n, const TextOut& out, std::int64_t indent, bool newLines,
             bool afterText) {
  SCRAPER_FRAME("addImpl");
  if (!isElement(n)) {
    addLeaf(n, *out.sink);
    return;
  }
  const XmlElementObj* e = asElement(n);
  openTag(e, *out.sink, indent, newLines, afterText);
  if (e->count == 0) return;
  const bool mixed = hasTextChild(e);
  const bool childNewLines = newLines && !mixed;
  const std::int64_t childIndent = mixed ? indent : indent + out.indentWidth;
  out.sink->put('>');
  bool prevText = false;
  for (std::uint32_t i = 0; i < e->count; ++i) {
    const XmlNodeObj* c = kidNode(kidArray(e)[i]);
    addNode(c, out, childIndent, childNewLines, prevText);
    prevText = isTextLike(c);
  }
  closeTag(e, *out.sink, indent, newLines, mixed);
}

}  // namespace

void addEscaped(std::string& result, std::string_view text) {
  TextSink out(result);
  appendEscaped<1>(out, text);
}

void addEscapedAttr(std::string& result, std::string_view text) {
  TextSink out(result);
  appendEscaped<2>(out, text);
}

void addIndent(std::string& result, std::int64_t indent, bool newLines) {
  TextSink out(result);
  putIndent(out, indent, newLines);
}

bool noWhitespace(const XmlNode& element) {
  return element && isElement(element.obj()) && hasTextChild(asElement(element.obj()));
}

void addImpl(std::string& result, const XmlNode& n, std::int64_t indent, std::int64_t indentWidth,
             bool newLines, bool afterText) {
  if (!n) return;
  TextSink sink(result);
  addNode(n.obj(), TextOut{&sink, indentWidth}, indent, newLines, afterText);
}

std::string toString(const XmlNode& n) {
  std::string result;
  addImpl(result, n, 0, 2, true, false);
  return result;
}

void TextForm::build(const XmlNode& n) {
  len_ = 0;
  if (!n) return;
  TextSink sink(storage_, &len_);
  addNode(n.obj(), TextOut{&sink, 2}, 0, true, false);
}

std::string_view TextForm::line() {
  if (storage_.size() == len_) storage_.resize(len_ + 1);
  storage_[len_] = '\n';
  return {storage_.data(), len_ + 1};
}

}  // namespace scraper
