// The chain of active operations.
//
// Operations that a failure report should name register a `CallFrame` for
// the duration of their call (the program flow and every recursive
// operation). Frames link to their caller and form one chain per thread;
// the chain is what traces, the call-depth report and the signal report
// print. Entering a frame at the depth limit raises CallDepthError, the
// frame left out of the chain again; the program installs a stop instead,
// which ends the process with the call-depth report.
#pragma once

#include <atomic>
#include <cstdint>

#include "scraper/runtime/detail/build_config.h"

namespace scraper {

// The deepest chain allowed, fixed when the program is built.
inline constexpr std::uint16_t kMaxCallDepth = SCRAPER_MAX_CALL_DEPTH;

// The chain is shared with the signal handler, which runs on the owning
// thread at an arbitrary instruction and walks the chain from `current()`.
// The thread is the only writer; the handler only reads. What each access
// needs, and nothing more (on x86-64 and AArch64 none of these is more than
// a plain load or store; they bind the compiler's order):
// - Link: the frame's fields are written first, then the innermost pointer
//   is stored with release, so a handler that loads it (acquire) finds the
//   frame whole. The fields other than the line never change afterwards.
// - Line: an atomic of its own, stored and loaded relaxed; the handler
//   needs a whole value, not an order with anything else.
// - Unlink: the caller, already published, is stored back relaxed and
//   followed by a signal fence. No order on a store keeps later writes
//   from being moved above it, and once the scope has ended those writes
//   reuse the frame's storage: the fence (a compiler-only barrier, no
//   instruction) keeps a handler from walking a frame that is already
//   being overwritten.
class CallFrame {
 public:
  // Links a frame for `operation` in as the innermost one. At the depth limit
  // it runs the installed stop, or else raises CallDepthError (its trace
  // ends with this frame) and leaves the chain as it was.
  CallFrame(const char* operation, const char* file, std::int64_t line)
      : caller_(tCurrent.load(std::memory_order_relaxed)),
        operation_(operation),
        line_(line),
        file_(file),
        depth_(caller_ == nullptr ? 0 : static_cast<std::uint16_t>(caller_->depth_ + 1)) {
    tCurrent.store(this, std::memory_order_release);
    if (depth_ >= kMaxCallDepth) [[unlikely]]
      depthLimitReached();
  }
  // Unlinks the frame, also while unwinding.
  ~CallFrame() {
    tCurrent.store(caller_, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // Moves the frame to the source line the operation is now at.
  void setLine(std::int64_t line) { line_.store(line, std::memory_order_relaxed); }

  const CallFrame* caller() const { return caller_; }
  const char* operation() const { return operation_; }
  std::int64_t line() const { return line_.load(std::memory_order_relaxed); }
  const char* file() const { return file_; }
  std::uint16_t depth() const { return depth_; }

  // The innermost frame of this thread, or nullptr when none is active;
  // safe to call from a signal handler on this thread.
  static CallFrame* current() { return tCurrent.load(std::memory_order_acquire); }

 private:
  // Frames are entered on every level of every recursive walk, so linking
  // one in is kept inline; only what the depth limit does is a call.
  [[gnu::noinline, gnu::cold]] void depthLimitReached();

  // A signal handler may touch only lock-free atomics.
  static_assert(std::atomic<CallFrame*>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);

  // The innermost frame of this thread; only this thread stores to it.
  static inline thread_local std::atomic<CallFrame*> tCurrent{nullptr};

  CallFrame* caller_;
  const char* operation_;
  std::atomic<std::int64_t> line_;
  const char* file_;
  std::uint16_t depth_;
};

// What reaching the depth limit does in place of raising CallDepthError.
using CallDepthStop = void (*)();
// Installs `stop` for every thread (nullptr: raise again). The program
// installs `callDepthLimitReached`, which ends the process.
void setCallDepthStop(CallDepthStop stop);

}  // namespace scraper

#define SCRAPER_CONCAT_INNER(a, b) a##b
#define SCRAPER_CONCAT(a, b) SCRAPER_CONCAT_INNER(a, b)

// Registers the enclosing operation under `name` until the scope ends.
#define SCRAPER_FRAME(name) \
  ::scraper::CallFrame SCRAPER_CONCAT(scraperFrame_, __LINE__)(name, __FILE__, __LINE__)

// Registers a named frame object, so that its line can be updated.
#define SCRAPER_NAMED_FRAME(var, name) ::scraper::CallFrame var(name, __FILE__, __LINE__)
