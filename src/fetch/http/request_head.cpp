#include "http/request_head.h"

#include "scraper/runtime/detail/ascii.h"

namespace scraper {

namespace {

// A space, another control byte, or a byte outside ASCII.
bool needsEscape(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte >= 0x7F;
}

// Appends `text` with every byte that needs it written as %XX.
void appendEscaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!needsEscape(text[i])) continue;
    out.append(text, run, i - run);
    auto byte = static_cast<unsigned char>(text[i]);
    const char escape[3] = {'%', hexDigitUpper(byte >> 4), hexDigitUpper(byte)};
    out.append(escape, sizeof escape);
    run = i + 1;
  }
  out.append(text, run);
}

}  // namespace

void appendRequestTarget(std::string& out, const AddressParts& target) {
  if (!target.path.starts_with('/')) out += '/';
  appendEscaped(out, target.path);
  if (!target.query.empty()) {
    out += '?';
    appendEscaped(out, target.query);
  }
}

std::string generateHeaders(std::string_view method, const AddressParts& target,
                            const HeaderTable& headers) {
  std::string head(method);
  head += ' ';
  appendRequestTarget(head, target);
  head += " HTTP/1.1\r\n";
  if (!headers.contains("host")) {
    head += "Host: ";
    if (target.isIpv6) head += '[';
    head += target.hostname;
    if (target.isIpv6) head += ']';
    if (!target.port.empty()) {
      head += ':';
      head += target.port;
    }
    head += "\r\n";
  }
  if (!headers.contains("connection")) head += "Connection: Keep-Alive\r\n";
  for (const HeaderTable::Field& field : headers.fields()) {
    for (std::string_view value : field.values) {
      head += field.name;
      head += ": ";
      head += value;
      head += "\r\n";
    }
  }
  head += "\r\n";
  return head;
}

}  // namespace scraper
