#include "trust/canonical_pem.h"

#include <array>
#include <cstdint>

namespace scraper {

namespace {

constexpr std::size_t kLineChars = 64;
// Longer lines outside blocks are declined: the library reads lines in
// pieces of 255 bytes, and a piece may look like a start line.
constexpr std::size_t kLongestOtherLine = 200;
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> makeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t& v : values) v = kNotBase64;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kBase64Values = makeBase64Values();

bool isNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// The name of a "-----<word> <name>-----" line, or empty.
std::string_view framedName(std::string_view line, std::string_view word) {
  constexpr std::string_view kDashes = "-----";
  if (!line.starts_with(kDashes) || !line.ends_with(kDashes)) return {};
  line.remove_prefix(kDashes.size());
  if (!line.starts_with(word) || line.size() < word.size() + 1 + kDashes.size()) return {};
  line.remove_prefix(word.size());
  if (line.front() != ' ') return {};
  line.remove_prefix(1);
  line.remove_suffix(kDashes.size());
  if (line.empty() || line.front() == ' ' || line.back() == ' ') return {};
  for (char c : line) {
    if (!isNameByte(c)) return {};
  }
  return line;
}

// Cuts the next line (without its LF) from `text`; false at the end.
bool nextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    line = text;
    text = {};
  } else {
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  return true;
}

// Decodes the base64 `data` (a multiple of 4 characters, padding only at
// the end) onto `bytes`; false for anything else, bits beyond the data
// included.
bool decodeBase64(std::string_view data, std::string& bytes) {
  if (data.empty() || data.size() % 4 != 0) return false;
  std::size_t padding = data.ends_with("==") ? 2 : data.ends_with('=') ? 1 : 0;
  std::size_t full = data.size() - (padding == 0 ? 0 : 4);
  std::size_t start = bytes.size();
  bytes.resize(start + data.size() / 4 * 3 - padding);
  char* out = bytes.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  for (std::size_t i = 0; i < full; i += 4) {
    std::uint32_t a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]],
                  c = kBase64Values[in[i + 2]], d = kBase64Values[in[i + 3]];
    if (((a | b | c | d) & 0xC0) != 0) return false;  // kNotBase64 has those bits
    std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    *out++ = static_cast<char>(group >> 16);
    *out++ = static_cast<char>(group >> 8);
    *out++ = static_cast<char>(group);
  }
  if (padding == 0) return true;
  std::uint32_t a = kBase64Values[in[full]], b = kBase64Values[in[full + 1]];
  std::uint32_t c = padding == 1 ? kBase64Values[in[full + 2]] : 0;
  if (a == kNotBase64 || b == kNotBase64 || c == kNotBase64) return false;
  std::uint32_t group = a << 18 | b << 12 | c << 6;
  if ((group & (padding == 1 ? 0xFFU : 0xFFFFU)) != 0) return false;
  *out++ = static_cast<char>(group >> 16);
  if (padding == 1) *out++ = static_cast<char>(group >> 8);
  return true;
}

// The base64 lines of a block up to its END line, whose name must be
// `name`; false when they are not canonical.
bool readBlockData(std::string_view& text, std::string_view name, std::string& data) {
  data.clear();
  std::string_view line;
  bool lastLineSeen = false;
  while (nextLine(text, line)) {
    if (line.starts_with('-')) return !data.empty() && framedName(line, "END") == name;
    if (lastLineSeen || line.empty() || line.size() > kLineChars) return false;
    lastLineSeen = line.size() < kLineChars;
    data.append(line);
  }
  return false;
}

}  // namespace

bool readCanonicalPem(std::string_view text, std::vector<CanonicalPemBlock>& blocks,
                      std::string& bytes) {
  std::string data;
  std::string_view line;
  while (nextLine(text, line)) {
    if (line.find('\r') != std::string_view::npos) return false;
    if (!line.starts_with('-')) {
      if (line.size() > kLongestOtherLine) return false;
      continue;
    }
    std::string_view name = framedName(line, "BEGIN");
    if (name.empty() || !readBlockData(text, name, data)) return false;
    // Padding ends the data: '=' may only close the last group.
    std::size_t equals = data.find('=');
    if (equals != std::string::npos && equals + 2 < data.size()) return false;
    CanonicalPemBlock block{name, bytes.size(), 0};
    if (!decodeBase64(data, bytes)) return false;
    block.length = bytes.size() - block.offset;
    blocks.push_back(block);
  }
  return true;
}

}  // namespace scraper
