#include "scraper/extraction.h"

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/call_frame.h"

namespace scraper {

void getEntryFromHtml(LineWriter& out, const Entry& entry, const XmlNode& root) {
  SCRAPER_FRAME("getEntryFromHtml");
  const std::size_t count = entry.desc.size();
  // One list per level, reused: each search clears and refills it.
  std::vector<XmlNode> contexts;
  std::vector<XmlNode> targets;
  std::string index;
  // The text form of the current target, rebuilt for every line that prints
  // it, in one reused buffer.
  std::string form;
  auto formOf = [&form](const XmlNode& t) -> const std::string& {
    form.clear();
    addImpl(form, t, 0, 2, true, false);
    return form;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Descriptor& d = entry.desc[i];
    index.clear();
    addInt(index, static_cast<std::int64_t>(i));
    echoBinSafe(out, {"descriptor ", index, " content: ", toString(d)});
    contexts.clear();
    findAll(root, d.html_context_tag, contexts);
    for (const XmlNode& c : contexts) {
      targets.clear();
      findAll(c, d.html_tag, targets);
      for (const XmlNode& t : targets) {
        echoBinSafe(out, {formOf(t)});
        if (!d.attrs.empty() && hasKey(attrs(t), d.attrs)) {
          echoBinSafe(out, {"found key: ", d.attrs});
          if (!d.contains_string.empty()) echoBinSafe(out, {" and string: ", formOf(t)});
        }
        if (!d.contains_string.empty()) echoBinSafe(out, {"found string: ", formOf(t)});
      }
    }
    contexts.clear();
  }
}

}  // namespace scraper
