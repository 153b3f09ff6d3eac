#include "scraper/html/tree_builder.h"

#include <cstdint>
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
};

constexpr std::string_view kSourceName = "unknown_html_doc";

// parse and untilElementEnd recurse once per nesting level: what needs
// more than a few words of stack lives in these helpers.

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

// True when the current start tag closes an open element of `open`.
bool closes(HtmlBuilder& b, TagCode open) {
  switch (open) {
    case tagDd:
    case tagDt:
    case tagLi: {
      const TagCode c = startTagCode(b);
      return c == tagDd || c == tagDt || c == tagInput || c == tagLi || c == tagOption;
    }
    case tagInput:
    case tagOption:
    case tagP: {
      const TagCode c = startTagCode(b);
      return c == tagDd || c == tagDt || c == tagInput || c == tagLi || c == tagOption || c == tagP;
    }
    case tagOptgroup: {
      const TagCode c = startTagCode(b);
      return c == tagOptgroup || c == tagOption;
    }
    case tagTd:
    case tagTh: {
      const TagCode c = startTagCode(b);
      return c == tagTd || c == tagTfoot || c == tagTh || c == tagThead || c == tagTr;
    }
    case tagTr:
      return startTagCode(b) == tagTr;
    default:
      return false;
  }
}

// Makes the element of the current start tag and reads its attribute list.
WrittenNode startElement(HtmlBuilder& b, TagCode& code) {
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
  WrittenNode element = b.tree.element(name, code);
  const bool withAttributes = t.kind() == xmlTagOpen;
  t.next();
  if (!withAttributes) return element;
  StringTableObj* const table = b.tree.newAttrs(element);
  for (;;) {
    switch (t.kind()) {
      case xmlAttr:
        b.tree.putAttr(table, t.rawData(), t.rawData2());
        t.next();
        continue;
      case xmlTagClose:
        t.next();
        return element;
      case xmlError:
        noteError(b);
        t.next();
        return element;
      default:
        note(b, "'>' expected");
        t.next();
        return element;
    }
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

void readChildren(HtmlBuilder& b, WrittenNode element, TagCode code);

// `parse` on plain node pointers: the node for the current event, or null.
WrittenNode parseNode(HtmlBuilder& b) {
  SCRAPER_FRAME("parse");
  MarkupTokenizer& t = b.tok;
  switch (t.kind()) {
    case xmlError:
      noteError(b);
      t.next();
      return {};
    case xmlInputEnd:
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
    case xmlTagStart:
    case xmlTagOpen: {
      TagCode code;
      WrittenNode element = startElement(b, code);
      readChildren(b, element, code);
      return element;
    }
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
  }
  return {};
}

void addChild(HtmlBuilder& b, WrittenNode node) {
  if (node) b.tree.push(node);
}

// `untilElementEnd` on plain node pointers; `code` is htmlTag(element).
void readChildren(HtmlBuilder& b, WrittenNode element, TagCode code) {
  SCRAPER_FRAME("untilElementEnd");
  MarkupTokenizer& t = b.tok;
  if (isContentless(code) && !(t.kind() == xmlTagEnd && sameTag(t.rawData(), element))) return;
  const std::size_t mark = b.tree.mark();
  for (bool reading = true; reading;) {
    switch (t.kind()) {
      case xmlTagStart:
      case xmlTagOpen:
        if (closes(b, code)) {
          noteExpected(b, element);
          reading = false;
        } else {
          addChild(b, parseNode(b));
        }
        break;
      case xmlTagEnd:
        if (sameTag(t.rawData(), element)) {
          t.next();
        } else {
          noteExpected(b, element);
          skipWrongEndTags(b, element);
        }
        reading = false;
        break;
      case xmlInputEnd:
        noteExpected(b, element);
        reading = false;
        break;
      case xmlTextRun:
      case xmlSpaceRun:
        // What parse makes of a text, without entering it: most children
        // are texts, and making one never recurses.
        addChild(b, contentNode(b));
        break;
      default:
        addChild(b, parseNode(b));
        break;
    }
  }
  b.tree.finish(element, mark);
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
