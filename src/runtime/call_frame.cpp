#include "runtime/call_frame.h"

#include "runtime/process_stop.h"

namespace scraper {

void CallFrame::depthLimitReached() {
#if defined(SCRAPER_FUZZING)
  tCurrent = caller_;
  throw CallDepthAbandoned{};
#else
  callDepthLimitReached();
#endif
}

}  // namespace scraper
