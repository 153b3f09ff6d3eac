// The measuring loop of the parser comparison's C++ runners (one program
// per parser; bench/parse/compare.py starts one process per measurement).
//
//   RUNNER [--passes N] FILE...
//
// reads every FILE into memory first (not timed), then makes N passes
// (default 1) over them. A pass parses every file once and keeps what each
// parse returned until the pass is over, so every page of the first pass
// is parsed into memory the process has not used before; the results are
// released between passes, untimed. Only the parse calls are timed.
//
// The report, on standard output, is one "key value..." line each, the
// same from the Go and Rust runners:
//
//   parser NAME
//   files F
//   bytes B                  input bytes of one pass
//   pass_ns T1 T2 ...        wall time of each pass's parses, CLOCK_MONOTONIC
//   first_user_us U          user and system CPU time, minor and major page
//   first_sys_us S           faults of the process during the first pass
//   first_minflt M           (getrusage, read before and after it)
//   first_majflt J
//   rss_before_kb R0         resident memory just before the first pass and
//   rss_after_kb R1          at its end, its results still held
//   first_maxrss_kb P        ru_maxrss at the end of the first pass, where a
//                            process that parses once ends (the kernel
//                            updates it late: the peak is the larger of it
//                            and rss_after_kb)
//   nodes C                  what the first pass built, counted after it
//                            (nodes of the trees; '<' bytes for the floor)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scraper::bench {

// One parser: parses pages and holds the results until `release`.
class PassParser {
 public:
  virtual ~PassParser() = default;
  // Called once before the first pass with the number of pages per pass.
  virtual void prepare(std::size_t pages) { static_cast<void>(pages); }
  // Parses one page and keeps the result.
  virtual void parse(std::string_view page) = 0;
  // The nodes of everything kept (what the parser built; untimed).
  virtual std::uint64_t count() = 0;
  // Releases everything kept.
  virtual void release() = 0;
};

// Reads the command line's files, runs the passes and prints the report;
// returns the process's exit status (2 for a usage error, 1 for a file
// that cannot be read).
int runPasses(int argc, char** argv, std::string_view name, PassParser& parser);

}  // namespace scraper::bench
