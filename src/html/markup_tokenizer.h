// Markup tokenizer: page bytes to markup events.
//
// Consumes the character buffer and produces, one `next` call at a time, an
// event (text, whitespace, tags, attributes, comments, CDATA, instructions,
// declarations, references) whose kind and texts stay in the tokenizer until
// the following call. It never stops on malformed markup: an error is
// recorded, the current event is finished, and one `xmlError` event follows.
// Numeric and the five predefined references become text here; other named
// references are handed over by name. It knows nothing of HTML nesting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "char_buffer.h"

namespace scraper {

enum TokenKind : std::uint8_t {
  xmlError,
  xmlInputEnd,
  xmlTextRun,
  xmlSpaceRun,
  xmlCommentBody,
  xmlInstruction,
  xmlTagStart,
  xmlTagEnd,
  xmlTagOpen,
  xmlAttr,
  xmlTagClose,
  xmlCDataBody,
  xmlRef,
  xmlDeclaration,
};

enum ParseError : std::uint8_t {
  noError,
  cdataEndExpected,
  nameExpected,
  semicolonExpected,
  piEndExpected,
  gtExpected,
  eqExpected,
  quoteExpected,
  commentEndExpected,
  attrValueExpected,
};

enum ScanState : std::uint8_t { ssStart, ssContent, ssAttributes, ssSelfClosed, ssError };
// A value of the type that is no state.
inline constexpr auto kNoScanState = static_cast<ScanState>(0xFF);

// Reader option bits, combined with "|".
enum ReaderOption : std::uint8_t {
  keepSpaces = 1,
  keepComments = 2,
  bareAttrValues = 4,
  valuelessAttrs = 8,
};
using ReaderOptions = std::uint8_t;
inline constexpr ReaderOptions kAllReaderOptions =
    keepSpaces | keepComments | bareAttrValues | valuelessAttrs;

// The message text of an error, e.g. "name expected".
std::string_view errorMessage(ParseError e);

class MarkupTokenizer : public CharBuffer {
 public:
  // Opens the buffer on `input` (8192 bytes, refill at LF, CR and "/"); no
  // event yet: `kind` is `xmlError`, the state `ssStart`.
  void open(ByteStream& input, std::string_view sourceName, ReaderOptions options);
  // Advances to the next event.
  void next() {
    // With spaces and comments kept, content events are delivered as they
    // are scanned: no filter loop, and no call frame of its own.
    if (scanState_ == deliveringState_) [[likely]] {
      rawGetTok();
      return;
    }
    if (scanState_ == ssAttributes) {
      // Inside a start tag: mostly its ">" (never the sentinel, which is
      // a refill character or the end marker) or another attribute.
      if (buf_[readPos_] == '>') {
        kind_ = xmlTagClose;
        ++readPos_;
        scanState_ = ssContent;
      } else {
        nextInTag();
      }
      return;
    }
    nextInState();
  }

  // `next`, returning the new event's kind. In the delivering state the
  // scan is inline, and each of its paths ends with the kind it is known
  // to give, so that a caller testing the kind right after can go straight
  // to its handling: one dispatch per event, the tokenizer's.
  TokenKind nextKind() {
    if (scanState_ == deliveringState_) [[likely]]
      return scanContent();
    next();
    return kind_;
  }

  // `next`, returning the new event's kind, for a caller inside a start
  // tag's attribute list: there the two events that follow are known.
  TokenKind nextKindInTag() {
    if (scanState_ == ssAttributes) [[likely]] {
      const char c = buf_[readPos_];
      if (c == '>') {
        kind_ = xmlTagClose;
        ++readPos_;
        scanState_ = ssContent;
        return xmlTagClose;
      }
      if (c != '/') {
        // Always an attribute, also when an error follows it.
        readPos_ = parseAttribute(readPos_);
        return xmlAttr;
      }
    }
    next();
    return kind_;
  }

  TokenKind kind() const { return kind_; }
  // The first text of the event (name, text or content, by kind).
  std::string_view rawData() const { return viewed1_ ? view1_ : std::string_view(text1_); }
  // The second text of the event (attribute value, instruction body).
  std::string_view rawData2() const { return viewed2_ ? view2_ : std::string_view(text2_); }
  ParseError lastError() const { return lastError_; }
  std::int64_t getLine() const { return currentLine_; }
  std::int64_t getColumn() const { return getColNumber(readPos_); }
  // The offset in the whole input at which scanning continues.
  std::int64_t offset() const { return absolutePos(readPos_); }

  // "$1($2, $3) Error: $4" for the current `xmlError` event (asserted).
  std::string errorMsg() const;
  // The same form with the given message.
  std::string errorMsg(std::string_view message) const;

 protected:
  void beforeRefill() override;

 private:
  // `next` in every state but content with every event delivered.
  void nextInState();
  // `next` inside a start tag, at a byte other than ">".
  void nextInTag();
  void getTok();
  void clearText1() {
    text1_.clear();
    viewed1_ = false;
  }
  void clearText2() {
    text2_.clear();
    viewed2_ = false;
  }
  void rawGetTok() { scanContent(); }
  // rawGetTok, returning the kind it left in `kind_`.
  TokenKind scanContent();
  void markError(ParseError e);

  // The name starting at `p` (a name-start byte, then name bytes) as a view
  // of the window; empty when no name starts there. Name bytes are never
  // refill characters, so a name is always one run of the window.
  std::string_view nameAt(std::int64_t p) const;
  // The name at `p` into the (empty) first text, as a view, and the position
  // after it; without one, `nameExpected` is recorded and `p` is returned.
  std::int64_t parseName(std::int64_t p);
  // Where a run of white space ended, and whether it held a byte. Returned
  // by value: no scanner keeps a flag in memory for it.
  struct Blanks {
    std::int64_t end;
    bool any;
  };
  Blanks parseWhitespace(std::int64_t p, bool skip);
  Blanks skipWhitespace(std::int64_t p);
  // skipWhitespace's end alone.
  std::int64_t skipBlanks(std::int64_t p) { return skipWhitespace(p).end; }
  template <class Stops, bool kKeepLF, bool kBlankPairs>
  std::int64_t keptRunEnd(const char* b, std::int64_t p);
  // Steps over the line break, "/" or NUL byte that ended a kept run,
  // appending it to `dest` when given (a line break as one LF). Returns false,
  // without moving, when the byte is the end of the input.
  bool stepOverKept(std::int64_t& p, std::string* dest);
  template <class Stops, class AtStop>
  bool scanToClose(std::int64_t& p, std::string* dest, AtStop atStop);
  std::int64_t parseSpaceRun(std::int64_t p);
  // parseSpaceRun from a CR or the sentinel on.
  [[gnu::noinline]] std::int64_t spaceRunRest(std::int64_t start, std::int64_t p);
  std::int64_t parseCharData(std::int64_t p);
  // parseCharData of a text that is not one run of the window.
  [[gnu::noinline]] std::int64_t charDataRest(std::int64_t p);
  std::int64_t parseEndTag(std::int64_t p);
  std::int64_t parseCDATA(std::int64_t p);
  std::int64_t parseComment(std::int64_t p);
  std::int64_t parseSpecial(std::int64_t p);
  std::int64_t parsePI(std::int64_t p);
  // "<!": a CDATA section, a comment or a declaration.
  std::int64_t parseBang(std::int64_t p);
  std::int64_t parseTag(std::int64_t p);
  [[gnu::noinline, gnu::cold]] std::int64_t tagWithoutName(std::int64_t p);
  [[gnu::noinline, gnu::cold]] void saveTagName();
  // A start tag without attributes that does not end with a plain ">".
  [[gnu::noinline]] std::int64_t tagStartEnd(std::int64_t p);
  std::int64_t parseEntity(std::int64_t p, std::string& dest, bool inAttribute);
  std::int64_t parseAttribute(std::int64_t p);
  std::int64_t parseQuotedValue(std::int64_t p);
  template <class Stops>
  std::int64_t quotedValue(std::int64_t p);
  template <class Stops>
  [[gnu::noinline]] std::int64_t quotedValueRest(std::int64_t p, std::int64_t runEnd);
  template <class Stops>
  std::int64_t quotedRunEnd(const char* b, std::int64_t p);
  std::int64_t parseBareValue(std::int64_t p);

  // A text is either owned (textN_) or, when it is one unchanged run of the
  // window, a view of it (viewN_, while viewedN_), copied out before a refill.
  std::string text1_;
  std::string text2_;
  std::string_view view1_;
  std::string_view view2_;
  bool viewed1_ = false;
  bool viewed2_ = false;
  std::string savedTagName_;
  std::string_view savedTagView_;  // the name while it is still in the window
  bool savedTagViewed_ = false;
  TokenKind kind_ = xmlError;
  ParseError lastError_ = noError;
  ScanState scanState_ = ssStart;
  bool savedTagEmpty_ = true;
  std::string sourceName_;
  ReaderOptions readerOptions_ = 0;
  // The state in which `next` delivers content events as they are scanned:
  // ssContent when both keepSpaces and keepComments are set, otherwise a
  // value that no state takes. One compare per event instead of two.
  ScanState deliveringState_ = kNoScanState;
};

inline TokenKind MarkupTokenizer::scanContent() {
  kind_ = xmlError;
  clearText1();
  std::int64_t p = readPos_;
  const char* b = buf_.data();
  TokenKind k;
  switch (b[p]) {
    case '<':
      switch (b[p + 1]) {
        case '/':
          p = parseEndTag(p);
          k = xmlTagEnd;
          break;
        case '?':
          p = parsePI(p);
          k = xmlInstruction;
          break;
        case '!':
          p = parseBang(p);
          k = kind_;
          break;
        default:
          p = parseTag(p);
          k = kind_;
          break;
      }
      break;
    case ' ':
    case '\t':
    case '\r':
    case '\n':
      p = parseSpaceRun(p);
      k = xmlSpaceRun;
      break;
    case '\0':
      if (atEnd(p)) {
        kind_ = xmlInputEnd;
        k = xmlInputEnd;
      } else {
        p = parseCharData(p);
        k = xmlTextRun;
      }
      break;
    case '&':
      p = parseEntity(p, text1_, false);
      k = kind_;
      break;
    default:
      p = parseCharData(p);
      k = xmlTextRun;
      break;
  }
  readPos_ = p;
  // Where `k` is a constant its scanner sets that kind; the assertion
  // guards the paths whose kind comes from the scanner.
  SCRAPER_ASSERT(k != xmlError, "");
  return k;
}

}  // namespace scraper
