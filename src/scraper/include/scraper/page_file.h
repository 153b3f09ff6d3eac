// The page read from a file or from standard input in place of a fetch.
//
// The bytes are handed to the reader as they are, as it asks for them: the
// file is never held whole, so any size is read in the memory of its tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scraper/html/byte_stream.h"

namespace scraper {

// The name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

class PageFile final : public ByteStream {
 public:
  // Opens `path` for reading; kStandardInputName reads standard input,
  // which is left open. Raises IOError "cannot open <path>: errno: <n>
  // `<text>`" when the file cannot be opened.
  explicit PageFile(std::string_view path);
  ~PageFile() override;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Fills `dest` with the next `count` bytes, fewer only at the end of the
  // file. Raises IOError "cannot read <name>: errno: <n> `<text>`", naming
  // standard input so, when a read fails.
  std::size_t readDataStr(char* dest, std::size_t count) override;
  void close() override;

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
};

}  // namespace scraper
