#include "scraper/runtime/detail/call_frame.h"

#include <atomic>
#include <string>

#include "scraper/runtime/error.h"

namespace scraper {

namespace {

std::atomic<CallDepthStop> gDepthStop{nullptr};

}  // namespace

void setCallDepthStop(CallDepthStop stop) { gDepthStop.store(stop, std::memory_order_relaxed); }

void CallFrame::depthLimitReached() {
  if (CallDepthStop stop = gDepthStop.load(std::memory_order_relaxed)) stop();
  // The constructor does not complete, so no destructor unlinks this frame:
  // it is unlinked here, after the trace is taken and also if taking it
  // fails, before the error leaves the constructor.
  struct Unlink {
    CallFrame* frame;
    ~Unlink() {
      tCurrent.store(frame->caller_, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
  } unlink{this};
  Error error(ErrorKind::ekCallDepthError,
              "call depth limit of " + std::to_string(kMaxCallDepth) + " nested calls reached");
  error.recordTrace();
  throw error;
}

}  // namespace scraper
