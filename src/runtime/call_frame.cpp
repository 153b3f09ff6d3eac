#include "scraper/runtime/detail/call_frame.h"

#include "scraper/runtime/detail/process_stop.h"

namespace scraper {

void CallFrame::depthLimitReached() {
#if defined(SCRAPER_FUZZING)
  tCurrent.store(caller_, std::memory_order_relaxed);
  throw CallDepthAbandoned{};
#else
  callDepthLimitReached();
#endif
}

}  // namespace scraper
