#include "scraper/extraction.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/tree/detail/bare_search.h"
#include "scraper/tree/detail/text_form.h"

namespace scraper {

namespace {

FindScope pageScope(const XmlNode& root, FindScope contextScope) {
  return isDocumentRoot(root) ? FindScope::fsDescendants : contextScope;
}

}  // namespace

void getEntryFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root,
                      FindScope contextScope) {
  SCRAPER_FRAME("getEntryFromHtml");
  const FindScope scope = pageScope(root, contextScope);
  const std::size_t count = entry.desc.size();
  // One list per level, reused: each search clears and refills it.
  std::vector<XmlNode> contexts;
  // Bare nodes: the context element being searched keeps them valid.
  std::vector<const XmlNodeObj*> targets;
  std::string index;
  // The line printed for every target that holds the descriptor's key.
  std::string foundKey;
  // The text form of the current target, rebuilt for every line that prints
  // it, in one buffer whose room is reused.
  TextForm form;
  for (std::size_t i = 0; i < count; ++i) {
    const Descriptor& d = entry.desc[i];
    index.clear();
    addInt(index, static_cast<std::int64_t>(i));
    echoBinSafe(out, {"descriptor ", index, " content: ", toString(d)});
    foundKey.assign("found key: ").append(d.attrs).push_back('\n');
    contexts.clear();
    findAll(root, d.html_context_tag, contexts, scope);
    for (const XmlNode& c : contexts) {
      targets.clear();
      findAll(c, d.html_tag, targets);
      for (const XmlNodeObj* t : targets) {
        // The attribute test is answered by the same pass over the
        // table that writes the attributes.
        const bool holdsKey = form.build(c, t, d.attrs);
        echoBinSafeLine(out, form.line());
        if (!d.attrs.empty() && holdsKey) {
          echoBinSafeLine(out, foundKey);
          if (!d.contains_string.empty()) {
            form.build(c, t, {});
            echoBinSafe(out, {" and string: ", form.text()});
          }
        }
        if (!d.contains_string.empty()) {
          form.build(c, t, {});
          echoBinSafe(out, {"found string: ", form.text()});
        }
      }
    }
    contexts.clear();
  }
}

void getValuesFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root,
                       FindScope contextScope) {
  SCRAPER_FRAME("getValuesFromHtml");
  const FindScope scope = pageScope(root, contextScope);
  std::vector<XmlNode> contexts;
  std::vector<XmlNode> targets;
  std::string line;
  for (const Descriptor& d : entry.desc) {
    if (d.attrs.empty()) continue;
    contexts.clear();
    findAll(root, d.html_context_tag, contexts, scope);
    for (const XmlNode& c : contexts) {
      targets.clear();
      findAll(c, d.html_tag, targets);
      for (const XmlNode& t : targets) {
        const std::optional<std::string_view> value = getValue(attrs(t), d.attrs);
        if (!value) continue;
        line.clear();
        appendEscapingControls(line, *value, KeptControls::kcNone);
        line += '\n';
        echoBinSafeLine(out, line);
      }
    }
  }
}

}  // namespace scraper
