// The write floor of the end-to-end benchmark:  write_replay SIZES
// Makes exactly the write(2) calls on standard output that a recorded
// scraper run made (SIZES: native 64-bit sizes, as write_sizes records them),
// from one buffer prepared before the first call, and nothing else. A
// partial write is continued the way the scraper continues it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool readSizes(const char* path, std::vector<std::uint64_t>& sizes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff bytes = in.tellg();
  if (bytes < 0 || bytes % static_cast<std::streamoff>(sizeof(std::uint64_t)) != 0) return false;
  sizes.resize(static_cast<std::size_t>(bytes) / sizeof(std::uint64_t));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(sizes.data()), bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_replay SIZES\n", stderr);
    return 2;
  }
  std::vector<std::uint64_t> sizes;
  if (!readSizes(argv[1], sizes)) {
    std::perror(argv[1]);
    return 1;
  }
  std::uint64_t longest = 0;
  for (std::uint64_t size : sizes) longest = std::max(longest, size);
  // Printable bytes, each line ending in a line feed like the scraper's.
  std::string buffer(static_cast<std::size_t>(longest), 'x');
  for (std::size_t i = 63; i < buffer.size(); i += 64) buffer[i] = '\n';
  for (std::uint64_t size : sizes) {
    const char* at = buffer.data();
    std::size_t left = static_cast<std::size_t>(size);
    while (left > 0) {
      ssize_t n = ::write(1, at, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return 0;
}
