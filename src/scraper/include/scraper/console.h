// The console: whole-line output, the address line reader and the
// unhandled-error report.
//
// Every printed line goes through `echoBinSafe`: its pieces and one line
// feed leave in a single write(2), so each line is on the output, whole,
// before the next step runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "scraper/runtime/error.h"

namespace scraper {

// Where printed lines go.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // Writes `line`, which ends with its line feed, as one unit.
  virtual void writeLine(std::string_view line) = 0;

 private:
  friend void echoBinSafe(LineWriter& out, std::initializer_list<std::string_view> pieces);
  // The room in which echoBinSafe joins a line's pieces, reused from line to
  // line. The writer owns it rather than the thread: a per-thread buffer
  // with a destructor registers that destructor on first use, and a failed
  // registration aborts the process.
  std::string assembly_;
};

// Thrown by a line writer whose reader has gone (EPIPE): nothing more can
// be delivered, so the run stops there, without a report and with status 0.
struct OutputClosed {};

// Writes each line to a file descriptor with one write(2), continuing after
// a partial write and waiting while a non-blocking descriptor is full. A
// write that fails otherwise raises IOError "errno: <n> `<text>`".
class FdLineWriter final : public LineWriter {
 public:
  explicit FdLineWriter(int fd) : fd_(fd) {}
  void writeLine(std::string_view line) override;

 private:
  [[gnu::cold, gnu::noinline]] void finishLine(std::string_view line, long written);
  int fd_;
};

// Keeps every line in memory, for tests and the benchmark.
class StringLineWriter final : public LineWriter {
 public:
  void writeLine(std::string_view line) override { text_.append(line); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Counts bytes and lines without keeping them.
class CountingLineWriter final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    bytes_ += line.size();
    ++lines_;
  }
  std::size_t bytes() const { return bytes_; }
  std::size_t lines() const { return lines_; }

 private:
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
};

// Writes the pieces, in order and NUL bytes included, and one line feed as
// one line.
void echoBinSafe(LineWriter& out, std::initializer_list<std::string_view> pieces);

// Writes `line`, which already ends with its line feed, as one line: what
// echoBinSafe does for pieces that the caller has joined beforehand.
void echoBinSafeLine(LineWriter& out, std::string_view line);

// "errno: <n> `<system text>`": the message of a failed read or write.
std::string errnoMessage(int error);

// Reads the next line: LF or CR LF removed, a lone CR kept. Raises EOFError
// "EOF reached" at the end of input and IOError on a read error.
std::string readLine(std::FILE* in);

// The control bytes that appendEscapingControls leaves as they are.
enum class KeptControls : std::uint8_t {
  kcNone,        // every one escaped: the text stays on one line
  kcLineLayout,  // TAB, CR and LF kept
};

// Appends `text` with its control bytes (below 0x20, and DEL) but the
// `kept` ones written as "\x" and two lower-case hex digits.
void appendEscapingControls(std::string& out, std::string_view text, KeptControls kept);

// The unhandled-error report: the error's trace, then
// "Error: unhandled exception: <message> [<kind>]", where the message's
// control bytes other than TAB, CR and LF, and DEL, appear as "\x" and two
// lower-case hex digits.
std::string unhandledErrorReport(const Error& error);

// Writes the unhandled-error report to standard error.
void reportUnhandledError(const Error& error);

}  // namespace scraper
