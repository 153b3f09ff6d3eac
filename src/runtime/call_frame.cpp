#include "runtime/call_frame.h"

#include "runtime/process_stop.h"

namespace scraper {

namespace {
thread_local CallFrame* tCurrentFrame = nullptr;
}  // namespace

CallFrame::CallFrame(const char* operation, const char* file, std::int64_t line)
    : caller_(tCurrentFrame),
      operation_(operation),
      line_(line),
      file_(file),
      depth_(caller_ == nullptr ? 0 : static_cast<std::uint16_t>(caller_->depth_ + 1)) {
  tCurrentFrame = this;
  if (depth_ >= kMaxCallDepth) [[unlikely]] {
#if defined(SCRAPER_FUZZING)
    tCurrentFrame = caller_;
    throw CallDepthAbandoned{};
#else
    callDepthLimitReached();
#endif
  }
}

CallFrame::~CallFrame() { tCurrentFrame = caller_; }

CallFrame* CallFrame::current() { return tCurrentFrame; }

}  // namespace scraper
