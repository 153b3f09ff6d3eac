#include "support/der_name.h"

namespace scraper::testing {

std::string derElement(unsigned char tag, std::string_view contents) {
  std::string out(1, static_cast<char>(tag));
  std::size_t length = contents.size();
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
  out.append(contents);
  return out;
}

std::string derAttribute(std::string_view type, unsigned char tag, std::string_view value) {
  return derElement(0x30, derElement(0x06, type) + derElement(tag, value));
}

std::string derRelativeName(const std::vector<std::string>& attributes) {
  std::string contents;
  for (const std::string& attribute : attributes) contents += attribute;
  return derElement(0x31, contents);
}

std::string derName(const std::vector<std::string>& relativeNames) {
  std::string contents;
  for (const std::string& relative : relativeNames) contents += relative;
  return derElement(0x30, contents);
}

std::string wideString(std::u32string_view text, std::size_t width) {
  std::string out;
  for (char32_t c : text) {
    for (std::size_t k = width; k-- > 0;) out += static_cast<char>((c >> (8 * k)) & 0xFF);
  }
  return out;
}

}  // namespace scraper::testing
