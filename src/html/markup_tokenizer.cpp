#include "markup_tokenizer.h"

#include <array>

#include "char_refs.h"
#include "scraper/html/names.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/detail/stack_trace.h"
#include "scraper/runtime/error.h"
#include "stop_bytes.h"

namespace scraper {

namespace {

constexpr ByteClass nameClass(bool withDigits) {
  ByteClass c{};
  for (int b = 'A'; b <= 'Z'; ++b) c[b] = true;
  for (int b = 'a'; b <= 'z'; ++b) c[b] = true;
  for (int b = 0x80; b <= 0xFF; ++b) c[b] = true;
  c['_'] = c[':'] = true;
  if (withDigits) {
    for (int b = '0'; b <= '9'; ++b) c[b] = true;
    c['.'] = c['-'] = true;
  }
  return c;
}

constexpr ByteClass kNameStart = nameClass(false);
constexpr ByteClass kNameByte = nameClass(true);

// The stop bytes of each scanner's runs.
using CharDataStops = StopBytes<'\0', '<', '&', '\r', '\n', '/'>;
using CDataStops = StopBytes<'\0', ']', '\r', '\n', '/'>;
using CommentStops = StopBytes<'\0', '-', '\r', '\n', '/'>;
using SpecialStops = StopBytes<'\0', '<', '>', '\r', '\n', '/'>;
using PIStops = StopBytes<'\0', '?', '\r', '\n', '/'>;
using DoubleQuotedStops = StopBytes<'\0', '&', ' ', '\t', '\r', '\n', '/', '"'>;
using SingleQuotedStops = StopBytes<'\0', '&', ' ', '\t', '\r', '\n', '/', '\''>;
using BareValueStops =
    StopBytes<'\0', '\t', '\n', '\r', '\f', ' ', '"', '\'', '=', '<', '>', '`', '&', '/'>;

inline int digitValue(char c, int base) {
  const int d = hexDigitValue(c);
  return d < base ? d : -1;
}

// Space, tab, LF or CR: one bit test instead of four compares.
inline bool isBlank(char c) {
  constexpr std::uint64_t kBlanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r';
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kBlanks >> u) & 1) != 0;
}

constexpr std::string_view kErrorMessages[] = {
    "no error",       "']]>' expected",
    "name expected",  "';' expected",
    "'?>' expected",  "'>' expected",
    "'=' expected",   "'\"' or \"'\" expected",
    "'-->' expected", "attribute value expected",
};

struct Predefined {
  std::string_view tail;  // the bytes after "&", ";" included
  char value;
};
constexpr Predefined kPredefined[] = {
    {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
};

}  // namespace

std::string_view errorMessage(ParseError e) {
  return kErrorMessages[e];
}

void MarkupTokenizer::open(ByteStream& input, std::string_view sourceName, ReaderOptions options) {
  CharBuffer::open(input, 8192, bytesOf("\n\r/"));
  sourceName_.assign(sourceName);
  scanState_ = ssStart;
  kind_ = xmlError;
  clearText1();
  clearText2();
  savedTagName_.clear();
  savedTagViewed_ = false;
  savedTagEmpty_ = true;
  readerOptions_ = options;
  const bool deliverAll = (options & (keepSpaces | keepComments)) == (keepSpaces | keepComments);
  deliveringState_ = deliverAll ? ssContent : kNoScanState;
}

void MarkupTokenizer::markError(ParseError e) {
  lastError_ = e;
  scanState_ = ssError;
}

void MarkupTokenizer::nextInState() {
  switch (scanState_) {
    case ssStart:
      scanState_ = ssContent;
      getTok();
      if (kind_ == xmlInstruction && rawData() == "xml") getTok();
      break;
    case ssContent:
      getTok();
      break;
    case ssAttributes:
      next();  // which takes this state itself
      break;
    case ssSelfClosed:
      scanState_ = ssContent;
      kind_ = xmlTagEnd;
      if (!savedTagEmpty_) {
        if (savedTagViewed_) {
          view1_ = savedTagView_;
          viewed1_ = true;
        } else {
          text1_ = savedTagName_;
          viewed1_ = false;
        }
      }
      break;
    case ssError:
      kind_ = xmlError;
      scanState_ = ssContent;
      break;
  }
}

void MarkupTokenizer::nextInTag() {
  std::int64_t p = readPos_;
  if (buf_[p] != '/') {
    readPos_ = parseAttribute(p);
    return;
  }
  p = handleRefillChar(p);
  if (buf_[p] == '>') {
    kind_ = xmlTagClose;
    readPos_ = p + 1;
    scanState_ = ssSelfClosed;
  } else {
    // The previous event stays current; the error event follows it.
    readPos_ = p;
    markError(gtExpected);
  }
}

void MarkupTokenizer::getTok() {
  const TokenKind before = kind_;
  for (;;) {
    rawGetTok();
    if (kind_ == xmlSpaceRun) {
      if ((readerOptions_ & keepSpaces) != 0 || before == xmlTextRun || before == xmlCommentBody ||
          before == xmlRef)
        return;
    } else if (kind_ == xmlCommentBody) {
      if ((readerOptions_ & keepComments) != 0) return;
    } else {
      return;
    }
  }
}

std::int64_t MarkupTokenizer::parseBang(std::int64_t p) {
  const char* b = buf_.data();
  constexpr std::string_view kCData = "[CDATA[";
  std::size_t i = 0;
  while (i < kCData.size() && b[p + 2 + i] == kCData[i]) ++i;
  if (i == kCData.size()) return parseCDATA(p);
  if (b[p + 2] == '-' && b[p + 3] == '-') return parseComment(p);
  return parseSpecial(p);
}

// A white-space event. Blanks, tabs and LFs before the sentinel are kept
// as they are: such a run is a view. A CR or the sentinel hands over to
// parseWhitespace. Out of rawGetTok, whose other paths need none of its
// registers.
std::int64_t MarkupTokenizer::parseSpaceRun(std::int64_t p) {
  const char* b = buf_.data();
  const std::int64_t start = p;
  for (;; ++p) {
    const char c = b[p];
    if (c == '\n' && p < sentinel_) {
      ++currentLine_;
      lineBegin_ = p + 1;
    } else if (c != ' ' && c != '\t') {
      break;
    }
  }
  kind_ = xmlSpaceRun;
  if (!isBlank(b[p])) [[likely]] {
    view1_ = std::string_view(b + start, static_cast<std::size_t>(p - start));
    viewed1_ = true;
    return p;
  }
  return spaceRunRest(start, p);
}

std::int64_t MarkupTokenizer::spaceRunRest(std::int64_t start, std::int64_t p) {
  text1_.assign(buf_.data() + start, static_cast<std::size_t>(p - start));
  return parseWhitespace(p, false).end;
}

std::string_view MarkupTokenizer::nameAt(std::int64_t p) const {
  const char* b = buf_.data();
  if (!in(kNameStart, b[p])) return {};
  const std::int64_t start = p++;
  while (in(kNameByte, b[p])) ++p;
  return {b + start, static_cast<std::size_t>(p - start)};
}

std::size_t readableNameLength(std::string_view text) {
  std::size_t n = 0;
  if (n < text.size() && in(kNameStart, text[n])) {
    ++n;
    while (n < text.size() && in(kNameByte, text[n])) ++n;
  }
  return n;
}

std::int64_t MarkupTokenizer::parseName(std::int64_t p) {
  const std::string_view name = nameAt(p);
  if (name.empty()) {
    markError(nameExpected);
    return p;
  }
  view1_ = name;
  viewed1_ = true;
  return p + static_cast<std::int64_t>(name.size());
}

void MarkupTokenizer::beforeRefill() {
  if (viewed1_) {
    text1_.assign(view1_);
    viewed1_ = false;
  }
  if (viewed2_) {
    text2_.assign(view2_);
    viewed2_ = false;
  }
  if (savedTagViewed_) {
    savedTagName_.assign(savedTagView_);
    savedTagViewed_ = false;
  }
}

MarkupTokenizer::Blanks MarkupTokenizer::parseWhitespace(std::int64_t p, bool skip) {
  bool any = false;
  for (;;) {
    const char c = buf_[p];
    if (c == ' ' || c == '\t') {
      if (!skip) text1_.push_back(c);
      ++p;
    } else if (c == '\n') {
      if (!skip) text1_.push_back('\n');
      p = handleLF(p);
    } else if (c == '\r') {
      if (!skip) text1_.push_back('\n');
      p = handleCR(p);
    } else {
      return {p, any};
    }
    any = true;
  }
}

// The end of a run of bytes that are kept as they are. Stop bytes end it,
// except a "/" (and, when `kKeepLF`, an LF) before the sentinel: there the
// handler would only step by one, so the run goes on (counting the line for
// an LF). With `kBlankPairs` a single blank followed by a plain byte stays in
// the run too.
template <class Stops, bool kKeepLF, bool kBlankPairs>
std::int64_t MarkupTokenizer::keptRunEnd(const char* b, std::int64_t p) {
  for (;;) {
    p = Stops::find(b, p, sentinel_);
    const char c = b[p];
    if (p < sentinel_) {
      if (c == '/') {
        ++p;
        continue;
      }
      if (kKeepLF && c == '\n') {
        ++currentLine_;
        lineBegin_ = ++p;
        continue;
      }
      if (kBlankPairs && c == ' ' && !in(Stops::table, b[p + 1])) {
        p += 2;
        continue;
      }
    }
    return p;
  }
}

// parseWhitespace with skip set, with the common cases (no blank, one
// blank) handled without the call.
inline MarkupTokenizer::Blanks MarkupTokenizer::skipWhitespace(std::int64_t p) {
  const char c = buf_[p];
  if (!isBlank(c)) return {p, false};
  if (c == ' ' && !isBlank(buf_[p + 1])) return {p + 1, true};
  return parseWhitespace(p, true);
}

bool MarkupTokenizer::stepOverKept(std::int64_t& p, std::string* dest) {
  char kept = buf_[p];
  switch (kept) {
    case '\n':
      p = handleLF(p);
      break;
    case '\r':
      kept = '\n';
      p = handleCR(p);
      break;
    case '/':
      p = handleRefillChar(p);
      break;
    default:  // NUL
      if (atEnd(p)) return false;
      ++p;
      break;
  }
  if (dest != nullptr) dest->push_back(kept);
  return true;
}

std::int64_t MarkupTokenizer::parseCharData(std::int64_t p) {
  // Most text is one run up to "<" or "&": a view, not a copy.
  const char* b = buf_.data();
  const std::int64_t end = keptRunEnd<CharDataStops, true, false>(b, p);
  const char c = b[end];
  if (c == '<' || c == '&' || (c == '\0' && atEnd(end))) [[likely]] {
    view1_ = std::string_view(b + p, static_cast<std::size_t>(end - p));
    viewed1_ = true;
    kind_ = xmlTextRun;
    return end;
  }
  return charDataRest(p);
}

std::int64_t MarkupTokenizer::charDataRest(std::int64_t p) {
  for (;;) {
    const char* b = buf_.data();
    const std::int64_t start = p;
    p = keptRunEnd<CharDataStops, true, false>(b, p);
    text1_.append(b + start, p - start);
    switch (b[p]) {
      case '<':
      case '&':
        kind_ = xmlTextRun;
        return p;
      default:
        if (!stepOverKept(p, &text1_)) {
          kind_ = xmlTextRun;
          return p;
        }
        break;
    }
  }
}

std::int64_t MarkupTokenizer::parseEndTag(std::int64_t p) {
  p = handleRefillChar(p + 1);
  p = skipBlanks(parseName(p));
  if (buf_[p] == '>') {
    ++p;
  } else {
    markError(gtExpected);
  }
  kind_ = xmlTagEnd;
  return p;
}

// The loop of the scanners that run to a closing sequence: kept runs go to
// `dest` (when given) with their line breaks as LF, and at each of the
// scanner's own stop bytes `atStop(b, p)` decides: it returns true with `p`
// past the closing sequence, or false, leaving `p` at the byte, which is
// then kept like the run. Returns false, at the end marker, when the input
// ends first.
template <class Stops, class AtStop>
bool MarkupTokenizer::scanToClose(std::int64_t& p, std::string* dest, AtStop atStop) {
  for (;;) {
    const char* b = buf_.data();
    const std::int64_t start = p;
    p = keptRunEnd<Stops, true, false>(b, p);
    if (dest != nullptr) dest->append(b + start, p - start);
    switch (b[p]) {
      case '\0':
      case '\n':
      case '\r':
      case '/':
        if (!stepOverKept(p, dest)) return false;
        break;
      default:
        if (atStop(b, p)) return true;
        if (dest != nullptr) dest->push_back(b[p]);
        ++p;
        break;
    }
  }
}

std::int64_t MarkupTokenizer::parseCDATA(std::int64_t p) {
  p += 9;
  const bool closed = scanToClose<CDataStops>(p, &text1_, [&](const char* b, std::int64_t& q) {
    if (b[q + 1] == ']' && b[q + 2] == '>') {
      q += 3;
      return true;
    }
    return false;
  });
  if (!closed) markError(cdataEndExpected);
  kind_ = xmlCDataBody;
  return p;
}

std::int64_t MarkupTokenizer::parseComment(std::int64_t p) {
  p += 4;
  std::string* dest = (readerOptions_ & keepComments) != 0 ? &text1_ : nullptr;
  const bool closed = scanToClose<CommentStops>(p, dest, [&](const char* b, std::int64_t& q) {
    if (b[q + 1] == '-' && b[q + 2] == '>') {
      q += 3;
      return true;
    }
    return false;
  });
  if (!closed) markError(commentEndExpected);
  kind_ = xmlCommentBody;
  return p;
}

std::int64_t MarkupTokenizer::parseSpecial(std::int64_t p) {
  p += 2;
  std::int64_t nesting = 0;
  const bool closed = scanToClose<SpecialStops>(p, &text1_, [&](const char* b, std::int64_t& q) {
    if (b[q] == '<') {
      ++nesting;
    } else if (nesting == 0) {  // the ">" that ends the declaration
      ++q;
      return true;
    } else {
      --nesting;
    }
    return false;
  });
  if (!closed) markError(gtExpected);
  kind_ = xmlDeclaration;
  return p;
}

std::int64_t MarkupTokenizer::parsePI(std::int64_t p) {
  p += 2;
  p = parseName(p);
  clearText2();
  const bool closed = scanToClose<PIStops>(p, &text2_, [&](const char* b, std::int64_t& q) {
    if (b[q + 1] == '>') {
      q += 2;
      return true;
    }
    return false;
  });
  if (!closed) markError(piEndExpected);
  kind_ = xmlInstruction;
  return p;
}

std::int64_t MarkupTokenizer::parseTag(std::int64_t p) {
  ++p;
  const std::int64_t nameEnd = parseName(p);
  if (nameEnd == p) [[unlikely]]
    return tagWithoutName(p);
  p = skipBlanks(nameEnd);
  if (in(kNameStart, buf_[p])) {
    kind_ = xmlTagOpen;
    scanState_ = ssAttributes;
    if (viewed1_) [[likely]] {
      savedTagView_ = view1_;  // copied out before a refill, as the texts are
      savedTagViewed_ = true;
    } else {
      saveTagName();
    }
    savedTagEmpty_ = false;
    return p;
  }
  kind_ = xmlTagStart;
  if (buf_[p] == '>') [[likely]]
    return p + 1;
  return tagStartEnd(p);
}

// The rare paths of parseTag, out of line so that its common ones save
// no registers for them.

std::int64_t MarkupTokenizer::tagWithoutName(std::int64_t p) {
  // A "<" that starts no name is text; the recorded error follows it.
  kind_ = xmlTextRun;
  text1_.push_back('<');  // the text is still empty here
  return p;
}

void MarkupTokenizer::saveTagName() {
  savedTagName_ = text1_;
  savedTagViewed_ = false;
}

std::int64_t MarkupTokenizer::tagStartEnd(std::int64_t p) {
  if (buf_[p] == '/') {
    p = handleRefillChar(p);
    if (buf_[p] == '>') {
      scanState_ = ssSelfClosed;
      savedTagName_.clear();
      savedTagViewed_ = false;
      savedTagEmpty_ = true;
      return p + 1;
    }
  }
  if (buf_[p] == '>') {
    ++p;
  } else {
    markError(gtExpected);
  }
  return p;
}

std::int64_t MarkupTokenizer::parseEntity(std::int64_t p, std::string& dest, bool inAttribute) {
  kind_ = xmlTextRun;
  const char* b = buf_.data();
  std::int64_t q = p + 1;
  if (b[q] == '#') {
    ++q;
    int base = 10;
    if (b[q] == 'x') {
      base = 16;
      ++q;
    }
    // A value that does not fit in 31 bits saturates (so no digit count can
    // overflow) and stands for U+FFFD; the digits are consumed all the same.
    constexpr std::uint64_t kTooLarge = 0x80000000u;
    std::uint64_t r = 0;
    for (int d; (d = digitValue(b[q], base)) >= 0; ++q) {
      r = r * base + d;
      if (r > kTooLarge) r = kTooLarge;
    }
    appendUTF8(dest, r < kTooLarge ? static_cast<Rune>(r) : kReplacementCharacter);
  } else {
    const Predefined* hit = nullptr;
    for (const Predefined& pre : kPredefined) {
      std::size_t i = 0;
      while (i < pre.tail.size() && b[q + i] == pre.tail[i]) ++i;
      if (i == pre.tail.size()) {
        hit = &pre;
        break;
      }
    }
    if (hit != nullptr) {
      dest.push_back(hit->value);
      q += static_cast<std::int64_t>(hit->tail.size()) - 1;  // stand on the ";"
    } else {
      const std::string_view name = nameAt(q);
      if (name.empty()) {
        // In an attribute value a bare "&" is kept and owes no error event.
        if (inAttribute) {
          lastError_ = nameExpected;
        } else {
          markError(nameExpected);
        }
        dest.push_back('&');
      } else {
        q += static_cast<std::int64_t>(name.size());
        if (b[q] == ';') {
          kind_ = xmlRef;
        } else {
          dest.push_back('&');
        }
        dest.append(name);
      }
    }
  }
  if (b[q] == ';') {
    ++q;
  } else {
    lastError_ = semicolonExpected;
  }
  return q;
}

std::int64_t MarkupTokenizer::parseAttribute(std::int64_t p) {
  kind_ = xmlAttr;
  clearText1();
  clearText2();
  const std::int64_t nameEnd = parseName(p);
  if (nameEnd == p) {
    markError(gtExpected);
    return p;
  }
  const Blanks blanks = skipWhitespace(nameEnd);
  p = blanks.end;
  if (buf_[p] != '=') {
    if ((readerOptions_ & valuelessAttrs) != 0 && (buf_[p] == '>' || blanks.any)) return p;
    markError(eqExpected);
    return p;
  }
  p = skipBlanks(p + 1);
  const char c = buf_[p];
  if (c == '"' || c == '\'') {
    p = parseQuotedValue(p);
  } else if ((readerOptions_ & bareAttrValues) != 0) {
    p = parseBareValue(p);
  } else {
    markError(quoteExpected);
  }
  return skipBlanks(p);
}

std::int64_t MarkupTokenizer::parseQuotedValue(std::int64_t p) {
  return buf_[p] == '"' ? quotedValue<DoubleQuotedStops>(p) : quotedValue<SingleQuotedStops>(p);
}

// keptRunEnd for a quoted value. Values are full of blanks and "/", which
// end the plain scan but are kept; here sixteen bytes at a time are tested
// for what may end the run: every byte that does (both quotes, "&", NUL,
// tab, CR, LF) is at most 0x27, so one unsigned compare finds them, with a
// few harmless extras ("!", "#", "$", "%") that the byte-wise rules then
// pass over; a blank counts only when the byte after it is such a byte too.
template <class Stops>
[[gnu::always_inline]] inline std::int64_t MarkupTokenizer::quotedRunEnd(const char* b,
                                                                          std::int64_t p) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(0x27);
  const __m128i blank = _mm_set1_epi8(' ');
  // Both loads end before the sentinel, so no "/" seen here is the sentinel.
  while (p + 16 <= sentinel_) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + 1));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);      // v <= 0x27
    const __m128i lowNext = _mm_cmpeq_epi8(_mm_min_epu8(w, top), w);  // w <= 0x27
    const __m128i isBlank = _mm_cmpeq_epi8(v, blank);
    const __m128i hit =
        _mm_or_si128(_mm_andnot_si128(isBlank, low), _mm_and_si128(isBlank, lowNext));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      p += __builtin_ctz(static_cast<unsigned>(mask));
      // Mostly the closing quote: a stop byte here (a blank only before
      // another one) ends the run without a second scan from it.
      if (in(Stops::table, b[p]) && (b[p] != ' ' || in(Stops::table, b[p + 1]))) return p;
      break;
    }
    p += 16;
  }
#endif
  // The byte-wise rules decide at the byte found (and scan what is left).
  return keptRunEnd<Stops, false, true>(b, p);
}

template <class Stops>
std::int64_t MarkupTokenizer::quotedValue(std::int64_t p) {
  const char quote = buf_[p];
  ++p;
  // Most values are one run up to the quote: a view, not a copy. Otherwise
  // the run found is the first piece of the value.
  const std::int64_t runEnd = quotedRunEnd<Stops>(buf_.data(), p);
  if (buf_[runEnd] == quote) [[likely]] {
    view2_ = std::string_view(buf_.data() + p, static_cast<std::size_t>(runEnd - p));
    viewed2_ = true;
    return runEnd + 1;
  }
  return quotedValueRest<Stops>(p, runEnd);
}

// The value from `p` on, whose first run ends at `runEnd` with a byte that
// is not the closing quote; out of line, as few values need it.
template <class Stops>
std::int64_t MarkupTokenizer::quotedValueRest(std::int64_t p, std::int64_t runEnd) {
  const char quote = buf_[p - 1];  // the opening quote, just before the value
  bool pendingBlank = false;
  for (;;) {
    const char* b = buf_.data();
    const std::int64_t start = p;
    p = runEnd >= 0 ? runEnd : quotedRunEnd<Stops>(b, p);
    runEnd = -1;
    if (p > start) {
      if (pendingBlank) {
        text2_.push_back(' ');
        pendingBlank = false;
      }
      text2_.append(b + start, p - start);
    }
    const char c = b[p];
    if (c == quote) return p + 1;
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r': {
        // The whole blank run, so that the next run cannot start with a
        // blank that the run scan would keep.
        pendingBlank = true;
        p = skipBlanks(p);
        continue;
      }
      case '\0':
        if (atEnd(p)) {
          markError(quoteExpected);
          return p;
        }
        break;
      default:
        break;
    }
    if (pendingBlank) {
      text2_.push_back(' ');
      pendingBlank = false;
    }
    if (c == '&') {
      p = parseEntity(p, text2_, true);
      kind_ = xmlAttr;
    } else if (c == '/') {
      text2_.push_back('/');
      p = handleRefillChar(p);
    } else {  // a NUL that is data
      text2_.push_back('\0');
      ++p;
    }
  }
}

std::int64_t MarkupTokenizer::parseBareValue(std::int64_t p) {
  bool took = false;
  for (;;) {
    const char* b = buf_.data();
    const std::int64_t start = p;
    p = keptRunEnd<BareValueStops, false, false>(b, p);
    if (p > start) {
      text2_.append(b + start, p - start);
      took = true;
    }
    const char c = b[p];
    if (c == '&') {
      p = parseEntity(p, text2_, true);
      kind_ = xmlAttr;
    } else if (c == '/') {
      text2_.push_back('/');
      p = handleRefillChar(p);
    } else if (c == '\0' && !atEnd(p)) {
      text2_.push_back('\0');
      ++p;
    } else {
      break;
    }
    took = true;
  }
  if (!took) markError(attrValueExpected);
  return p;
}

std::string MarkupTokenizer::errorMsg() const {
  SCRAPER_ASSERT(kind_ == xmlError, "");
  return errorMsg(errorMessage(lastError_));
}

std::string MarkupTokenizer::errorMsg(std::string_view message) const {
  std::string out = sourceName_;
  out.push_back('(');
  appendDecimal(out, getLine());
  out.append(", ");
  appendDecimal(out, getColumn());
  out.append(") Error: ");
  out.append(message);
  return out;
}

}  // namespace scraper
