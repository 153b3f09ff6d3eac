// The text form of a node: indented markup with escaped text.
#include <string>

#include "runtime/call_frame.h"
#include "tree/node_obj.h"
#include "tree/xmltree.h"

namespace scraper {

namespace {

bool isTextLike(const XmlNodeObj* n) {
  return n->k == NodeKind::xnText || n->k == NodeKind::xnVerbatimText;
}

bool hasTextChild(const XmlElementObj* e) {
  for (std::uint32_t i = 0; i < e->count; ++i) {
    NodeKind k = e->kids[i]->k;
    if (k == NodeKind::xnText || k == NodeKind::xnVerbatimText || k == NodeKind::xnEntity) {
      return true;
    }
  }
  return false;
}

void appendAttr(void* context, std::string_view key, std::string_view value) {
  std::string& result = *static_cast<std::string*>(context);
  result += ' ';
  result += key;
  result += "=\"";
  addEscapedAttr(result, value);
  result += '"';
}

void addNode(std::string& result, const XmlNodeObj* n, std::int64_t indent,
             std::int64_t indentWidth, bool newLines, bool afterText, XmlArena* arena) {
  SCRAPER_FRAME("addImpl");
  const std::string_view s = nodeString(n);
  switch (n->k) {
    case NodeKind::xnText: addEscaped(result, s); return;
    case NodeKind::xnVerbatimText: result += s; return;
    case NodeKind::xnComment:
      result += "<!-- ";
      addEscaped(result, s);
      result += " -->";
      return;
    case NodeKind::xnCData:
      result += "<![CDATA[";
      result += s;
      result += "]]>";
      return;
    case NodeKind::xnEntity:
      result += '&';
      result += s;
      result += ';';
      return;
    case NodeKind::xnElement: break;
  }
  const XmlElementObj* e = asElement(n);
  if (indent > 0 && !afterText) addIndent(result, indent, newLines);
  const bool mixed = hasTextChild(e);
  const bool childNewLines = newLines && !mixed;
  result += '<';
  result += s;
  if (e->attrs != nullptr) visitEntries(StringTable(e->attrs, arena), appendAttr, &result);
  if (e->count == 0) {
    result += " />";
    return;
  }
  const std::int64_t childIndent = mixed ? indent : indent + indentWidth;
  result += '>';
  bool prevText = false;
  for (std::uint32_t i = 0; i < e->count; ++i) {
    const XmlNodeObj* c = e->kids[i];
    addNode(result, c, childIndent, indentWidth, childNewLines, prevText, arena);
    prevText = isTextLike(c);
  }
  if (!mixed) addIndent(result, indent, newLines);
  result += "</";
  result += s;
  result += '>';
}

}  // namespace

void addEscaped(std::string& result, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '&': result += "&amp;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&apos;"; break;
      default: result += c; break;
    }
  }
}

void addEscapedAttr(std::string& result, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '&': result += "&amp;"; break;
      case '"': result += "&quot;"; break;
      default: result += c; break;
    }
  }
}

void addIndent(std::string& result, std::int64_t indent, bool newLines) {
  if (newLines) result += '\n';
  if (indent > 0) result.append(static_cast<std::size_t>(indent), ' ');
}

bool noWhitespace(const XmlNode& element) {
  return element && isElement(element.obj()) && hasTextChild(asElement(element.obj()));
}

void addImpl(std::string& result, const XmlNode& n, std::int64_t indent, std::int64_t indentWidth,
             bool newLines, bool afterText) {
  if (!n) return;
  addNode(result, n.obj(), indent, indentWidth, newLines, afterText, n.arena());
}

std::string toString(const XmlNode& n) {
  std::string result;
  addImpl(result, n, 0, 2, true, false);
  return result;
}

}  // namespace scraper
