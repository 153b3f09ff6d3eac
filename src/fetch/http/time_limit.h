// The client's time limit on network waits.
//
// A wait that outlasts the limit raises TimeoutError; the message names the
// limit and what was waited for. Connecting and the TLS handshake run
// against one deadline each, on a non-blocking socket with poll; reads and
// writes of an established connection are bounded one by one by the
// socket's own receive and send timeouts (one that a signal interrupts
// waits for its socket within one more limit), so with no limit set
// nothing here is on their path.
#pragma once

#include <chrono>
#include <string_view>

namespace scraper {

// Raises TimeoutError "Timed out after <timeoutMs> ms <what>".
[[noreturn]] void raiseTimeout(int timeoutMs, std::string_view what);

// The moment a wait of `timeoutMs` (positive) started now ends.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : timeoutMs_(timeoutMs),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  int timeoutMs() const { return timeoutMs_; }
  // Milliseconds left, rounded up; 0 once the deadline has passed.
  int remainingMs() const;

 private:
  int timeoutMs_;
  std::chrono::steady_clock::time_point end_;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); false when the
// deadline passes first. Raises OSError when poll fails.
bool waitReady(int fd, short events, const Deadline& deadline);

// Waits, with no limit, until `fd` is ready for `events` or reports an
// error or a hang-up (which the next call on it then reports). A signal
// does not end the wait. Raises OSError when poll fails.
void waitReady(int fd, short events);

// After a blocking call on `fd` that a signal interrupted: with a time
// limit, waits for `events` within one whole limit and tells whether they
// came (signals that come faster than the limit must not restart the
// socket's own timeout forever); with none (`timeoutMs` 0 or less), true
// at once, as the call may simply be made again.
bool waitAfterInterruption(int fd, short events, int timeoutMs);

// Switches O_NONBLOCK on `fd` on or off. Raises OSError on failure.
void setNonBlocking(int fd, bool on);

// Bounds each receive and send on `fd` by `timeoutMs` (positive): a
// blocking call that waits longer fails with EAGAIN. Raises OSError.
void setSocketTimeouts(int fd, int timeoutMs);

}  // namespace scraper
