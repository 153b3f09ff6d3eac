#include "scraper/console.h"

#include <sys/single_threaded.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/fd_write.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/detail/stack_trace.h"

namespace scraper {

std::string errnoMessage(int error) {
  std::string message = "errno: ";
  appendDecimal(message, error);
  message += " `";
  message += std::strerror(error);
  message += '`';
  return message;
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void raiseWriteError(int error) {
  if (error == EPIPE) throw OutputClosed{};
  SCRAPER_FRAME("echoBinSafe");
  SCRAPER_RAISE(ekIOError, errnoMessage(error));
}

}  // namespace

// The usual case, the whole line taken by one write(2), costs one compare
// beyond the write; anything else is finished out of line.
void FdLineWriter::writeLine(std::string_view line) {
  ssize_t written = ::write(fd_, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) [[unlikely]] finishLine(line, written);
}

// The rest of a line after a short or failed first write. A failed write is
// simply made again by writeAll, which waits, retries or reports it.
void FdLineWriter::finishLine(std::string_view line, long written) {
  std::size_t done = written > 0 ? static_cast<std::size_t>(written) : 0;
  if (!writeAll(fd_, line.substr(done))) raiseWriteError(errno);
}

namespace {

// Holds the standard output stream's lock for one line, and lets go of it
// also when the line's writer raises.
class StdoutLock {
 public:
  StdoutLock() { flockfile(stdout); }
  ~StdoutLock() { funlockfile(stdout); }
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;
};

// A line written under the stream lock, which keeps it whole against
// output from other threads. Out of line, so that the single-threaded
// path saves no registers.
[[gnu::noinline]] void writeLocked(LineWriter& out, std::string_view line) {
  StdoutLock lock;
  out.writeLine(line);
}

void joinLine(std::string& line, std::initializer_list<std::string_view> pieces) {
  line.clear();
  for (std::string_view piece : pieces) line.append(piece);
  line += '\n';
}

}  // namespace

void echoBinSafe(LineWriter& out, std::initializer_list<std::string_view> pieces) {
  // The writer's own buffer keeps the line's assembly free of allocations
  // once it has grown to the longest line. Threads that share the writer
  // share the buffer, so with more than one thread the lock covers the
  // assembly too.
  if (!__libc_single_threaded) [[unlikely]] {
    StdoutLock lock;
    joinLine(out.assembly_, pieces);
    out.writeLine(out.assembly_);
    return;
  }
  joinLine(out.assembly_, pieces);
  out.writeLine(out.assembly_);
}

// Every printed line passes through this function or echoBinSafe. While the
// process has only one thread no other output can interleave, and the
// lock's two atomic operations per line are skipped, as the C library's own
// stream functions skip theirs.
void echoBinSafeLine(LineWriter& out, std::string_view line) {
  if (!__libc_single_threaded) [[unlikely]] {
    writeLocked(out, line);
    return;
  }
  out.writeLine(line);
}

std::string readLine(std::FILE* in) {
  SCRAPER_FRAME("readLine");
  std::string line;
  line.reserve(80);
  bool gotAny = false;
  for (;;) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        int error = errno;
        std::clearerr(in);
        if (error == EINTR) continue;
        SCRAPER_RAISE(ekIOError, errnoMessage(error));
      }
      if (!gotAny) SCRAPER_RAISE(ekEOFError, "EOF reached");
      return line;
    }
    gotAny = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += static_cast<char>(c);
  }
}

void appendEscapingControls(std::string& out, std::string_view text, KeptControls kept) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool control = byte < 0x20 || byte == 0x7F;
    if (control && kept == KeptControls::kcLineLayout) control = c != '\t' && c != '\r' && c != '\n';
    if (!control) {
      out += c;
      continue;
    }
    out += "\\x";
    out += hexDigitLower(byte >> 4);
    out += hexDigitLower(byte);
  }
}

std::string unhandledErrorReport(const Error& error) {
  std::string text;
  text.reserve(2000);
  if (error.trace().empty()) {
    rawWriteStackTrace(text);
  } else {
    for (const TraceEntry& entry : error.trace()) {
      if (entry.line == kReraiseOpenLine) {
        text += "[[reraised from:\n";
      } else if (entry.line == kReraiseCloseLine) {
        text += "]]\n";
      } else {
        appendTraceLine(text, entry.file, entry.line, entry.operation);
      }
    }
  }
  text += "Error: unhandled exception: ";
  // Messages quote what a server sent: the report must not hand a peer the
  // user's terminal.
  appendEscapingControls(text, error.message(), KeptControls::kcLineLayout);
  text += " [";
  text += error.kindName();
  text += "]\n";
  return text;
}

void reportUnhandledError(const Error& error) { showErrorMessage(unhandledErrorReport(error)); }

}  // namespace scraper
