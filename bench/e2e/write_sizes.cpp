// Preloaded into the scraper by the end-to-end benchmark (LD_PRELOAD) to
// record the size of every write(2) on standard output, in order. At exit it
// writes them to the file named by WRITE_SIZES_OUT as native 64-bit unsigned
// integers, the input of write_replay. Only the benchmark sets the variable;
// a process that wrote nothing on standard output leaves the file alone, so
// the rusage helper that runs the scraper does not overwrite its record.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Held by pointer so that it outlives every static destructor that might
// still print.
std::vector<std::uint64_t>* sizes = nullptr;

void writeRecord() {
  const char* path = std::getenv("WRITE_SIZES_OUT");
  if (!path || !sizes || sizes->empty()) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* at = reinterpret_cast<const char*>(sizes->data());
  std::size_t left = sizes->size() * sizeof(std::uint64_t);
  while (left > 0) {
    long n = ::syscall(SYS_write, fd, at, left);
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, std::size_t count) {
  long n = ::syscall(SYS_write, fd, data, count);
  if (fd == 1) {
    if (!sizes) {
      sizes = new std::vector<std::uint64_t>();
      sizes->reserve(1 << 20);
      std::atexit(writeRecord);
    }
    sizes->push_back(count);
  }
  return static_cast<ssize_t>(n);
}
