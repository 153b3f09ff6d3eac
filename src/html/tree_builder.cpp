#include "scraper/html/tree_builder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "char_refs.h"
#include "markup_tokenizer.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/tree/detail/tree_writer.h"
#include "scraper/tree/strtabs.h"
#include "tag_table.h"

namespace scraper {

namespace {

// The call frames of the open elements, kept off the machine stack: each
// is entered (linked in as the innermost frame) by `push` and left by
// `pop`, innermost first, in one array with room for the longest chain,
// so a frame never moves while linked.
class FrameStack {
 public:
  FrameStack()
      : slots_(std::make_unique_for_overwrite<Slot[]>(kSlots)),
        next_(slots_.get()),
        end_(slots_.get() + kSlots) {}
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  // Leaves the frames still entered, as unwinding the recursion would.
  ~FrameStack() {
    while (next_ != slots_.get()) pop();
  }

  // Enters a frame for `operation` at `line` of this file; at the depth
  // limit the frame's own stop applies.
  void push(const char* operation, std::int64_t line) {
    // No chain is longer than the limit, whose frame stops it.
    SCRAPER_ASSERT(next_ != end_, "");
    ::new (next_->bytes) CallFrame(operation, __FILE__, line);
    ++next_;
  }
  // Leaves the innermost frame entered by `push`.
  void pop() {
    --next_;
    std::launder(reinterpret_cast<CallFrame*>(next_->bytes))->~CallFrame();
  }

 private:
  struct Slot {
    alignas(CallFrame) unsigned char bytes[sizeof(CallFrame)];
  };
  static constexpr std::size_t kSlots = std::size_t{kMaxCallDepth} + 1;

  std::unique_ptr<Slot[]> slots_;
  Slot* next_;  // the slot of the next frame
  Slot* end_;
};

// An element whose children are being read, with the stack height of the
// tree writer when they began and htmlTag(element).
struct OpenElement {
  WrittenNode element;
  std::size_t mark = 0;
  std::uint8_t code = 0;
};

// No shared name has this number (they are one byte, below it).
constexpr std::uint8_t kUnasked = 0xFF;

constexpr std::array<std::uint8_t, 256> unaskedSharedTags() {
  std::array<std::uint8_t, 256> tags{};
  tags.fill(kUnasked);
  return tags;
}

// The state of one parse: the tokenizer, the arena the tree is built in, the
// children of the elements being read, and the message list (none when
// messages are dropped).
struct HtmlBuilder {
  MarkupTokenizer tok;
  TreeWriter tree;
  std::vector<std::string>* messages = nullptr;
  std::string lowered;
  // The number of the start tag whose event ends at input offset
  // `startTagAt` (-1: none yet).
  std::int64_t startTagAt = -1;
  std::uint8_t startTagCode = 0;
  // Whether that tag's name has a byte A to Z.
  bool startTagHasUpper = false;
  // Per tag number: TreeWriter::sharedTag of the tag's name, asked once
  // (kUnasked until then).
  std::array<std::uint8_t, 256> sharedTags = unaskedSharedTags();
  // The open elements, outermost first, and their frames. Declared after
  // the tokenizer and the tree: the frames are left first when a parse
  // ends early.
  std::vector<OpenElement> open;
  FrameStack frames;
};

constexpr std::string_view kSourceName = "unknown_html_doc";

void note(HtmlBuilder& b, std::string_view message) {
  if (b.messages != nullptr) b.messages->push_back(b.tok.errorMsg(message));
}

void noteError(HtmlBuilder& b) {
  if (b.messages != nullptr) b.messages->push_back(b.tok.errorMsg());
}

std::string expectedMessage(const MarkupTokenizer& tok, std::string_view tag) {
  std::string message = "</";
  message.append(tag);
  message.append("> expected");
  return tok.errorMsg(message);
}

void noteExpected(HtmlBuilder& b, WrittenNode element) {
  if (b.messages != nullptr)
    b.messages->push_back(expectedMessage(b.tok, TreeWriter::tagOf(element)));
}

void noteUnexpectedEnd(HtmlBuilder& b) {
  if (b.messages == nullptr) return;
  std::string message = "unexpected ending tag: ";
  message.append(b.tok.rawData());
  b.messages->push_back(b.tok.errorMsg(message));
}

bool sameTag(std::string_view a, WrittenNode element) {
  const std::string_view t = TreeWriter::tagOf(element);
  // Most end tags are written in lower case, as element names are stored;
  // they are short, so a byte loop beats a library call.
  if (a.size() != t.size()) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == t[i]) ++i;
  return i == a.size() || cmpIgnoreCase(a, t) == 0;
}

// The tag number of the current start tag's name, looked up once per event:
// the closing rules of every open element that asks, and the element made
// from the tag, share it.
TagCode startTagCode(HtmlBuilder& b) {
  const std::int64_t at = b.tok.offset();
  if (b.startTagAt != at) {
    b.startTagCode = htmlTag(b.tok.rawData(), b.startTagHasUpper);
    b.startTagAt = at;
  }
  return b.startTagCode;
}

// The closing table: for each open element's number, which of the sets
// below closes it (0: none); each set holds the numbers of the start tags
// that close, as bits of two words.
struct ClosingSet {
  std::uint64_t bits[2];
};

constexpr ClosingSet closingSet(std::initializer_list<TagCode> codes) {
  ClosingSet s{};
  for (TagCode c : codes) s.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  return s;
}

constexpr ClosingSet kClosingSets[] = {
    {},
    closingSet({tagDd, tagDt, tagInput, tagLi, tagOption}),
    closingSet({tagDd, tagDt, tagInput, tagLi, tagOption, tagP}),
    closingSet({tagOptgroup, tagOption}),
    closingSet({tagTd, tagTfoot, tagTh, tagThead, tagTr}),
    closingSet({tagTr}),
};

constexpr std::array<std::uint8_t, 256> makeClosingSetOf() {
  std::array<std::uint8_t, 256> of{};
  of[tagDd] = of[tagDt] = of[tagLi] = 1;
  of[tagInput] = of[tagOption] = of[tagP] = 2;
  of[tagOptgroup] = 3;
  of[tagTd] = of[tagTh] = 4;
  of[tagTr] = 5;
  return of;
}
constexpr std::array<std::uint8_t, 256> kClosingSetOf = makeClosingSetOf();

// True when the current start tag closes an open element of `open`.
bool closes(HtmlBuilder& b, TagCode open) {
  const std::uint8_t set = kClosingSetOf[open];
  if (set == 0) return false;
  const TagCode c = startTagCode(b);
  return ((kClosingSets[set].bits[c >> 6] >> (c & 63)) & 1) != 0;
}

// Makes the element of the current start tag and reads its attribute list;
// `kind` is the kind of the event after them.
[[gnu::always_inline]] inline WrittenNode startElement(HtmlBuilder& b, TagCode& code,
                                                       TokenKind& kind) {
  MarkupTokenizer& t = b.tok;
  std::string_view name = t.rawData();
  // What htmlTag(element) would cache on its first call: the lower-cased
  // name's number is the number of the name ignoring case.
  code = startTagCode(b);
  if (b.startTagHasUpper) {
    b.lowered.resize(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) b.lowered[i] = toLowerAscii(name[i]);
    name = b.lowered;
  }
  WrittenNode element;
  if (code != 0) [[likely]] {
    // The lower-cased name is the vocabulary's name of the number.
    std::uint8_t& shared = b.sharedTags[code];
    if (shared == kUnasked) shared = TreeWriter::sharedTag(name);
    element = b.tree.element(name, code, shared);
  } else {
    element = b.tree.element(name, code);
  }
  if (t.kind() != xmlTagOpen) {
    kind = t.nextKind();
    return element;
  }
  // The table is made with its first attribute; a tag whose list has none
  // still gets an empty one.
  StringTableObj* table = nullptr;
  for (TokenKind k = t.nextKindInTag();; k = t.nextKindInTag()) {
    if (k == xmlAttr) {
      if (table != nullptr) [[unlikely]]
        b.tree.putAttr(table, t.rawData(), t.rawData2());
      else
        table = b.tree.newAttrs(element, t.rawData(), t.rawData2());
      continue;
    }
    if (table == nullptr) b.tree.newAttrs(element);
    if (k == xmlError) {
      noteError(b);
    } else if (k != xmlTagClose) {
      note(b, "'>' expected");
    }
    kind = t.nextKind();
    return element;
  }
}

// After a wrong end tag: skips further end tags and white space up to the
// element's own end tag, which it consumes. Any other event stays current.
void skipWrongEndTags(HtmlBuilder& b, WrittenNode element) {
  MarkupTokenizer& t = b.tok;
  for (;;) {
    if (t.kind() == xmlTagEnd) {
      if (sameTag(t.rawData(), element)) {
        t.next();
        return;
      }
    } else if (t.kind() != xmlSpaceRun) {
      return;
    }
    t.next();
  }
}

WrittenNode referenceText(HtmlBuilder& b) {
  WrittenNode node;
  const Rune r = entityToRune(b.tok.rawData());
  if (r != 0) {
    std::string& u = b.lowered;
    u.clear();
    appendUTF8(u, r);
    node = b.tree.content(NodeKind::xnText, u);
  }
  b.tok.next();
  return node;
}

WrittenNode contentNode(HtmlBuilder& b) {
  MarkupTokenizer& t = b.tok;
  WrittenNode node;
  switch (t.kind()) {
    case xmlTextRun:
    case xmlSpaceRun:
      node = b.tree.content(NodeKind::xnText, t.rawData());
      break;
    case xmlCommentBody:
      node = b.tree.content(NodeKind::xnComment, t.rawData());
      break;
    case xmlCDataBody:
      node = b.tree.content(NodeKind::xnCData, t.rawData());
      break;
    default:
      break;
  }
  t.next();
  return node;
}

// `parse` for every event but a start tag: the node for it, or null.
WrittenNode leafNode(HtmlBuilder& b) {
  MarkupTokenizer& t = b.tok;
  switch (t.kind()) {
    case xmlError:
      noteError(b);
      t.next();
      return {};
    case xmlTextRun:
    case xmlSpaceRun:
    case xmlCommentBody:
    case xmlCDataBody:
      return contentNode(b);
    case xmlInstruction:
    case xmlDeclaration:
      t.next();
      return {};
    case xmlTagEnd:
      noteUnexpectedEnd(b);
      return {};
    case xmlAttr:
    case xmlTagClose:
      note(b, "<some_tag> expected");
      t.next();
      return {};
    case xmlRef:
      return referenceText(b);
    case xmlInputEnd:
    case xmlTagStart:
    case xmlTagOpen:
      break;
  }
  return {};
}

void addChild(HtmlBuilder& b, WrittenNode node) {
  if (node) b.tree.push(node);
}

constexpr const char* kParse = "parse";
constexpr const char* kUntilElementEnd = "untilElementEnd";

// `parse` on plain node pointers: the node for the current event, or null.
//
// `parse` and `untilElementEnd` recurse once per open element; here the
// recursion is a loop over a stack of the open elements, so that deep pages
// cost heap, not machine stack, and the loop's frame does not grow with
// what is inlined into it. Each open element still holds the two call
// frames that the recursion would, entered and left in the same order, so
// the depth limit and the traces are the recursion's.
WrittenNode parseNode(HtmlBuilder& b) {
  MarkupTokenizer& t = b.tok;
  if (t.kind() != xmlTagStart && t.kind() != xmlTagOpen) {
    SCRAPER_FRAME(kParse);
    return leafNode(b);
  }
  // The innermost open element is `e`; those around it that this call
  // opened are on `open` from `base` on. `kind` is the current event's.
  std::vector<OpenElement>& open = b.open;
  const std::size_t base = open.size();
  OpenElement e;
  for (;;) {
    // A start tag: the element as `parse` makes it and `untilElementEnd`
    // begins to read it.
    b.frames.push(kParse, __LINE__);
    TagCode code;
    TokenKind kind;
    WrittenNode element = startElement(b, code, kind);
    b.frames.push(kUntilElementEnd, __LINE__);
    if (!isContentless(code) || (kind == xmlTagEnd && sameTag(t.rawData(), element))) {
      if (e.element) open.push_back(e);
      e = {element, b.tree.mark(), code};
    } else {
      // Ends at once, without children.
      b.frames.pop();
      b.frames.pop();
      if (!e.element) return element;
      b.tree.push(element);
    }
    // The children of `e`, up to the next start tag that `e` does not end.
    for (;;) {
      if (kind == xmlTextRun || kind == xmlSpaceRun) {
        // What parse makes of a text, without its frame: most children
        // are texts, and making one never goes deeper.
        b.tree.push(b.tree.content(NodeKind::xnText, t.rawData()));
        kind = t.nextKind();
        continue;
      }
      if (kind == xmlTagStart || kind == xmlTagOpen) {
        if (!closes(b, e.code)) break;
        noteExpected(b, e.element);
      } else if (kind == xmlTagEnd) {
        if (sameTag(t.rawData(), e.element)) {
          kind = t.nextKind();
        } else {
          noteExpected(b, e.element);
          skipWrongEndTags(b, e.element);
          kind = t.kind();
        }
      } else if (kind == xmlInputEnd) {
        noteExpected(b, e.element);
      } else {
        SCRAPER_FRAME(kParse);
        addChild(b, leafNode(b));
        kind = t.kind();
        continue;
      }
      // `e` ends here: its children go to it, and it to the element around.
      b.tree.finish(e.element, e.mark);
      b.frames.pop();
      b.frames.pop();
      const WrittenNode ended = e.element;
      if (open.size() == base) return ended;
      e = open.back();
      open.pop_back();
      b.tree.push(ended);
    }
  }
}

// The steps of parseHtml; `messages` is null when they are dropped, which
// spares formatting them.
XmlNode buildTree(ByteStream& input, std::string_view sourceName,
                  std::vector<std::string>* messages) {
  HtmlBuilder b;
  b.messages = messages;
  MarkupTokenizer& t = b.tok;
  t.open(input, sourceName, kAllReaderOptions);
  t.next();
  if (t.kind() == xmlDeclaration) t.next();
  WrittenNode root = b.tree.documentRoot();
  const std::size_t mark = b.tree.mark();
  WrittenNode only;
  std::size_t count = 0;
  auto addTopLevel = [&](WrittenNode node) {
    if (!node) return;
    if (count++ == 0) only = node;
    b.tree.push(node);
  };
  addTopLevel(parseNode(b));
  while (t.kind() != xmlInputEnd) {
    // Absolute offsets: a window index can repeat across a refill.
    const std::int64_t before = t.offset();
    addTopLevel(parseNode(b));
    if (t.offset() == before) t.next();
  }
  t.close();
  if (count == 1) return b.tree.handle(only);
  b.tree.finish(root, mark);
  return b.tree.handle(root);
}

}  // namespace

XmlNode parseHtml(ByteStream& input, std::string_view sourceName,
                  std::vector<std::string>& messages) {
  return buildTree(input, sourceName, &messages);
}

XmlNode parseHtml(ByteStream& input) {
  return buildTree(input, kSourceName, nullptr);
}

XmlNode parseHtml(std::string_view page) {
  StringStream stream(page);
  return parseHtml(stream);
}

}  // namespace scraper
