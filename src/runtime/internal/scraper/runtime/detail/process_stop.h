// Ways the process ends at once, without unwinding.
//
// The call-depth report, the out-of-memory stop and the fatal-signal report.
// The signal handler runs on its own stack, so it also reports a stack
// overflow, and builds its text without the general heap.
#pragma once

#include <string_view>

namespace scraper {

// Writes the chain and the call-depth message to standard error and ends the
// process with status 1: the program's stop at the depth limit, installed
// with setCallDepthStop (call_frame.h).
[[noreturn]] void callDepthLimitReached();

// Writes "out of memory" to standard error and ends the process with status 1.
[[noreturn]] void outOfMemory();

// Makes every failed allocation end the process through `outOfMemory`
// (operator new and the tree's arenas consult the new handler); without it
// a failed allocation is std::bad_alloc.
void installOutOfMemoryHandler();

// Installs the report for SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL, on an
// alternate signal stack and with all five blocked while it runs, and
// ignores SIGPIPE.
void registerSignalHandler();

// The message the signal report ends with, e.g. "SIGINT: Interrupted by Ctrl-C.".
std::string_view signalMessage(int signal);

// The signal report's handler: writes the chain and the message, then ends
// the process by the same signal.
void signalHandler(int signal);

}  // namespace scraper
