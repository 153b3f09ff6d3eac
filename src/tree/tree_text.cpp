// The text form of a node: indented markup with escaped text.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "node_obj.h"
#include "padded_view.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/tree/detail/text_form.h"
#include "scraper/tree/xmltree.h"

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

// A replacement padded to eight bytes, so that it is written by one store.
struct Replacement {
  char bytes[8];
  std::size_t len;
};

// Indexed by the escaped byte's low five bits, which tell the five apart.
constexpr auto kReplacements = [] {
  std::array<Replacement, 32> table{};
  auto set = [&table](char c, std::string_view r) {
    Replacement& e = table[static_cast<unsigned char>(c) & 31];
    for (std::size_t i = 0; i < r.size(); ++i) e.bytes[i] = r[i];
    e.len = r.size();
  };
  set('<', "&lt;");
  set('>', "&gt;");
  set('&', "&amp;");
  set('"', "&quot;");
  set('\'', "&apos;");
  return table;
}();

// Sixteen bytes from `from` to `to`, whatever their alignment.
void move16(char* to, const char* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

// Bit i set when byte i of the 16 at `block` is one that `kMask` escapes.
template <std::uint8_t kMask>
unsigned escapeBits(const char* block) {
#if defined(__SSE2__)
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
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (escapedBy(kMask, block[i])) bits |= 1u << i;
  }
  return bits;
#endif
}

// Writes `n` bytes from `p`, escaped, at `d` and returns the end of what
// it wrote. Steps of 32 bytes are copied whole before they are tested: a
// step without escapes, the usual case, costs two loads, two stores and
// one test, and a value or text of up to 32 such bytes takes one step
// whatever its length; one of up to 16 bytes, the most common, takes half
// of one. `d` needs room for 6 * n + 32 bytes, and the 32 bytes at `p + n`
// must be readable.
template <std::uint8_t kMask>
[[gnu::always_inline]] inline char* escapeSteps(char* d, const char* p, std::size_t n) {
  for (;;) {
    std::uint32_t bits;
    move16(d, p);
    if (n <= 16) {
      bits = escapeBits<kMask>(p) & ((std::uint32_t{1} << n) - 1);
      if (bits == 0) return d + n;
    } else {
      move16(d + 16, p + 16);
      const std::uint32_t inStep = n < 32 ? (std::uint32_t{1} << n) - 1 : ~std::uint32_t{0};
      bits = (escapeBits<kMask>(p) | (std::uint32_t{escapeBits<kMask>(p + 16)} << 16)) & inStep;
      if (bits == 0) {
        if (n <= 32) return d + n;
        d += 32;
        p += 32;
        n -= 32;
        continue;
      }
    }
    const auto plain = static_cast<unsigned>(std::countr_zero(bits));
    const Replacement& r = kReplacements[static_cast<unsigned char>(p[plain]) & 31];
    std::memcpy(d + plain, r.bytes, 8);
    d += plain + r.len;
    p += plain + 1;
    n -= plain + 1;
  }
}

// The same for any string: the last partial block is escaped from a copy.
template <std::uint8_t kMask>
char* escapeAny(char* d, const char* p, std::size_t n) {
  // Every step but the last reads only bytes of the string; the steps up
  // to `whole` are the same as those the padded loop would take.
  const std::size_t whole = n < 64 ? 0 : (n - 32) & ~std::size_t{31};
  if (whole > 0) d = escapeSteps<kMask>(d, p, whole);
  p += whole;
  n -= whole;
  char tail[128] = {};
  std::memcpy(tail, p, n);
  return escapeSteps<kMask>(d, tail, n);
}

// The same for bytes of the tree, read with their slack.
template <std::uint8_t kMask>
[[gnu::always_inline]] inline char* escapePadded(char* d, PaddedView s) {
  return escapeSteps<kMask>(d, s.data(), s.size());
}

// Copies bytes of the tree, read 16 at a time, to `d`, which needs room
// for their size + 16 bytes.
char* copyInto(char* d, PaddedView s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  move16(d, p);
  for (std::size_t i = 16; i < n; i += 16) move16(d + i, p + i);
  return d + n;
}

// Appends to a string through a raw cursor: `room` makes sure of the space
// one step needs, which then writes freely and moves the cursor. The string
// grows in steps (resize zero-fills each step) and is cut to the written
// length when the sink ends. A sink over a TextForm's storage instead
// writes from the start and leaves the string's size as it is: its room is
// reused by the next form without being cleared again.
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

  // The cursor, with at least `n` bytes of room behind it.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  // Moves the cursor to `to`, the end of what was written since `room`.
  void advance(char* to) { cur_ = to; }
  // The end of the room behind the cursor.
  char* limit() const { return end_; }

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

// Room for `n` bytes escaped.
constexpr std::size_t escapedRoom(std::size_t n) {
  return 6 * n + 32;
}

char* putChars(char* d, std::string_view fixed) {
  std::memcpy(d, fixed.data(), fixed.size());
  return d + fixed.size();
}

// A line feed when `newLines`, then `indent` spaces; `d` needs room for
// indent + 17 bytes.
char* indentInto(char* d, std::int64_t indent, bool newLines) {
  if (newLines) *d++ = '\n';
  if (indent <= 0) return d;
  const auto n = static_cast<std::size_t>(indent);
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(d + i, "                ", 16);
  return d + n;
}

std::size_t indentRoom(std::int64_t indent) {
  return (indent > 0 ? static_cast<std::size_t>(indent) : 0) + 17;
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
  // The root of the tree's group, whose storage the text is read from.
  const XmlArena* group;
  // For a walk that also tests its top element's table: the key asked
  // for, and where the answer goes.
  std::string_view probeKey = {};
  bool* probeFound = nullptr;
};

// Whether a table's keys compare byte for byte, so that a key held is one
// whose record has the very bytes asked for.
bool exactKeys(const StringTableObj& t) {
  return modeOfBody(bodyOf(t)) == TableMode::tmCaseSensitive;
}

// Everything but the walk itself is kept out of line below the top of a
// walk, so that the recursive frame stays small (the walk may go 2000
// levels deep): 144 bytes a level with GCC 12 at -O2, 272 with openTag and
// addLeaf inlined. The top, which is not recursive, writes its own tag and
// leaves inline.
[[gnu::always_inline]] inline void writeLeaf(const XmlNodeObj* n, const TextOut& to) {
  TextSink& out = *to.sink;
  const PaddedView s = to.group->padded(nodeString(n));
  switch (n->k) {
    case NodeKind::xnText: {
      char* d = out.room(escapedRoom(s.size()));
      out.advance(escapePadded<1>(d, s));
      return;
    }
    case NodeKind::xnVerbatimText: {
      char* d = out.room(s.size() + 16);
      out.advance(copyInto(d, s));
      return;
    }
    case NodeKind::xnComment: {
      char* d = out.room(escapedRoom(s.size()) + 9);
      d = putChars(d, "<!-- ");
      d = escapePadded<1>(d, s);
      out.advance(putChars(d, " -->"));
      return;
    }
    case NodeKind::xnCData: {
      char* d = out.room(s.size() + 28);
      d = putChars(d, "<![CDATA[");
      d = copyInto(d, s);
      out.advance(putChars(d, "]]>"));
      return;
    }
    case NodeKind::xnEntity: {
      char* d = out.room(s.size() + 18);
      *d++ = '&';
      d = copyInto(d, s);
      *d++ = ';';
      out.advance(d);
      return;
    }
    case NodeKind::xnElement:
      return;
  }
}

[[gnu::noinline]] void addLeaf(const XmlNodeObj* n, const TextOut& to) {
  writeLeaf(n, to);
}

// Writes the indent, "<", the tag and the attributes, then " />" for an
// element without children and ">" for one with. `kProbe`: also answers
// whether the table holds `to.probeKey`, from the same pass over its
// records.
template <bool kProbe>
[[gnu::always_inline]] inline void writeOpenTag(const XmlElementObj* e, const TextOut& to,
                                                std::int64_t indent, bool newLines,
                                                bool afterText) {
  TextSink& out = *to.sink;
  const bool indented = indent > 0 && !afterText;
  // Room for the indent, "<", the tag read 16 bytes at a time and " />".
  const std::string_view tag = elementTag(e);
  char* d = out.room((indented ? indentRoom(indent) : 0) + tag.size() + 20);
  if (indented) d = indentInto(d, indent, newLines);
  *d++ = '<';
  d = copyInto(d, to.group->padded(tag));
  if (e->attrs != nullptr) {
    const StringTableObj& t = *e->attrs;
    [[maybe_unused]] bool found = false;
    // The room is checked against a local end: stores through `d` may
    // alias the sink, which would reload its fields for every check.
    char* end = out.limit();
    forEachRecord(t, [&](std::string_view key, std::string_view value) {
      if constexpr (kProbe) found = found || sameBytes(key, to.probeKey);
      // Each record leaves room for " />" behind it.
      const std::size_t need = key.size() + escapedRoom(value.size()) + 20;
      if (static_cast<std::size_t>(end - d) < need) [[unlikely]] {
        out.advance(d);
        d = out.room(need);
        end = out.limit();
      }
      *d++ = ' ';
      d = copyInto(d, to.group->padded(key));
      d = putChars(d, "=\"");
      d = escapePadded<2>(d, to.group->padded(value));
      *d++ = '"';
    });
    if constexpr (kProbe) *to.probeFound = found || (!exactKeys(t) && tableHolds(t, to.probeKey));
  }
  if (e->count == 0) {
    d = putChars(d, " />");
  } else {
    *d++ = '>';
  }
  out.advance(d);
}

[[gnu::always_inline]] inline void closeTag(const XmlElementObj* e, const TextOut& to,
                                            std::int64_t indent, bool newLines, bool mixed) {
  TextSink& out = *to.sink;
  const std::string_view tag = elementTag(e);
  char* d = out.room(indentRoom(indent) + tag.size() + 19);
  if (!mixed) d = indentInto(d, indent, newLines);
  d = putChars(d, "</");
  d = copyInto(d, to.group->padded(tag));
  *d++ = '>';
  out.advance(d);
}

[[gnu::noinline]] void openTag(const XmlElementObj* e, const TextOut& to, std::int64_t indent,
                               bool newLines, bool afterText) {
  writeOpenTag<false>(e, to, indent, newLines, afterText);
}

void addNode(const XmlNodeObj* n, const TextOut& out, std::int64_t indent, bool newLines,
             bool afterText);

// The walk at one node. `kProbe` for the top of a walk, which tests its
// table (see writeOpenTag) and is written inline in its caller; below it,
// addNode is the recursion.
template <bool kProbe>
[[gnu::always_inline]] inline void walk(const XmlNodeObj* n, const TextOut& out,
                                        std::int64_t indent, bool newLines, bool afterText) {
  SCRAPER_FRAME("addImpl");
  if (!isElement(n)) {
    addLeaf(n, out);
    return;
  }
  const XmlElementObj* e = asElement(n);
  if constexpr (kProbe) {
    writeOpenTag<true>(e, out, indent, newLines, afterText);
  } else {
    openTag(e, out, indent, newLines, afterText);
  }
  if (e->count == 0) return;
  const bool mixed = hasTextChild(e);
  const bool childNewLines = newLines && !mixed;
  const std::int64_t childIndent = mixed ? indent : indent + out.indentWidth;
  bool prevText = false;
  const KidRef* kids = kidArray(e);
  for (std::uint32_t i = 0; i < e->count; ++i) {
    // Texts, entities, comments and CDATA ignore indent and line breaks:
    // the element writes them itself, without a call of its own.
    const NodeKind k = kidKind(kids[i]);
    if (k == NodeKind::xnElement) {
      addNode(kidNode(kids[i]), out, childIndent, childNewLines, prevText);
    } else if constexpr (kProbe) {
      writeLeaf(kidNode(kids[i]), out);
    } else {
      addLeaf(kidNode(kids[i]), out);
    }
    prevText = k == NodeKind::xnText || k == NodeKind::xnVerbatimText;
  }
  closeTag(e, out, indent, newLines, mixed);
}

void addNode(const XmlNodeObj* n, const TextOut& out, std::int64_t indent, bool newLines,
             bool afterText) {
  walk<false>(n, out, indent, newLines, afterText);
}

template <std::uint8_t kMask>
void appendEscaped(std::string& result, std::string_view text) {
  TextSink out(result);
  char* d = out.room(escapedRoom(text.size()));
  out.advance(escapeAny<kMask>(d, text.data(), text.size()));
}

}  // namespace

void addEscaped(std::string& result, std::string_view text) {
  appendEscaped<1>(result, text);
}

void addEscapedAttr(std::string& result, std::string_view text) {
  appendEscaped<2>(result, text);
}

void addIndent(std::string& result, std::int64_t indent, bool newLines) {
  TextSink out(result);
  char* d = out.room(indentRoom(indent));
  out.advance(indentInto(d, indent, newLines));
}

bool noWhitespace(const XmlNode& element) {
  return element && isElement(objOf(element)) && hasTextChild(asElement(objOf(element)));
}

void addImpl(std::string& result, XmlNodeView n, std::int64_t indent, std::int64_t indentWidth,
             bool newLines, bool afterText) {
  if (!n) return;
  TextSink sink(result);
  addNode(objOf(n), TextOut{&sink, indentWidth, arenaOf(n)->root()}, indent, newLines, afterText);
}

std::string toString(XmlNodeView n) {
  std::string result;
  addImpl(result, n, 0, 2, true, false);
  return result;
}

void TextForm::build(XmlNodeView n) {
  TextSink sink(storage_, &len_);
  if (n) addNode(objOf(n), TextOut{&sink, 2, arenaOf(n)->root()}, 0, true, false);
  // The line feed of `line`, written behind the form without counting in
  // its length.
  *sink.room(1) = '\n';
}

bool TextForm::build(XmlNodeView n, std::string_view key) {
  return build(n, n ? objOf(n) : nullptr, key);
}

bool TextForm::build(XmlNodeView tree, const XmlNodeObj* n, std::string_view key) {
  bool found = false;
  TextSink sink(storage_, &len_);
  if (n != nullptr) {
    walk<true>(n, TextOut{&sink, 2, arenaOf(tree)->root(), key, &found}, 0, true, false);
  }
  *sink.room(1) = '\n';
  return found;
}

}  // namespace scraper
