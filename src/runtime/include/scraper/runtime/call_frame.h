// The chain of active operations.
//
// Operations that a failure report should name register a `CallFrame` for
// the duration of their call (the program flow and every recursive
// operation). Frames link to their caller and form one chain per thread;
// the chain is what traces, the call-depth report and the signal report
// print. Entering a frame at the depth limit stops the process at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace scraper {

// The deepest chain allowed, fixed when the program is built.
inline constexpr std::uint16_t kMaxCallDepth = SCRAPER_MAX_CALL_DEPTH;

class CallFrame {
 public:
  // Links a frame for `operation` in as the innermost one. At the depth limit
  // the call-depth report is written and the process ends with status 1.
  CallFrame(const char* operation, const char* file, std::int64_t line)
      : caller_(tCurrent),
        operation_(operation),
        line_(line),
        file_(file),
        depth_(caller_ == nullptr ? 0 : static_cast<std::uint16_t>(caller_->depth_ + 1)) {
    tCurrent = this;
    // The signal report reads the chain at any instruction: no store that
    // links, moves or unlinks a frame may be dropped or moved past code
    // that runs while the frame is active.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (depth_ >= kMaxCallDepth) [[unlikely]]
      depthLimitReached();
  }
  // Unlinks the frame, also while unwinding.
  ~CallFrame() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tCurrent = caller_;
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // Moves the frame to the source line the operation is now at.
  void setLine(std::int64_t line) {
    line_ = line;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }

  const CallFrame* caller() const { return caller_; }
  const char* operation() const { return operation_; }
  std::int64_t line() const { return line_; }
  const char* file() const { return file_; }
  std::uint16_t depth() const { return depth_; }

  // The innermost frame of this thread, or nullptr when none is active.
  static CallFrame* current() { return tCurrent; }

 private:
  // Frames are entered on every level of every recursive walk, so linking
  // one in is kept inline; only the depth limit's stop is a call.
  [[gnu::noinline, gnu::cold]] void depthLimitReached();

  static inline thread_local CallFrame* tCurrent = nullptr;

  CallFrame* caller_;
  const char* operation_;
  std::int64_t line_;
  const char* file_;
  std::uint16_t depth_;
};

#if defined(SCRAPER_FUZZING)
// In fuzzing builds reaching the depth limit throws this instead of ending
// the process, so that a fuzzer can drop the input and go on.
struct CallDepthAbandoned {};
#endif

}  // namespace scraper

#define SCRAPER_CONCAT_INNER(a, b) a##b
#define SCRAPER_CONCAT(a, b) SCRAPER_CONCAT_INNER(a, b)

// Registers the enclosing operation under `name` until the scope ends.
#define SCRAPER_FRAME(name) \
  ::scraper::CallFrame SCRAPER_CONCAT(scraperFrame_, __LINE__)(name, __FILE__, __LINE__)

// Registers a named frame object, so that its line can be updated.
#define SCRAPER_NAMED_FRAME(var, name) ::scraper::CallFrame var(name, __FILE__, __LINE__)
