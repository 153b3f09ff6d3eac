// Support for the hostile-input tests: a scripted server on loopback, the
// real program run as a child with its peak memory, and the build flavour.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scraper::hostile {

// True in the AddressSanitizer build, where sizes are scaled down.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Listens on 127.0.0.1 and serves up to `connections` connections, one
// after the other, on a thread of its own: `serve(socket, index)` answers
// each; the socket is closed after it returns. Accepting gives up after ten
// seconds without a client.
class ScriptedServer {
 public:
  using Serve = std::function<void(int socket, int index)>;
  ScriptedServer(Serve serve, int connections);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Reads one request head (up to the empty line); empty when the client
// closes first or nothing arrives for ten seconds.
std::string readRequestHead(int socket);
// Writes all of `bytes`; false when the client has gone.
bool sendBytes(int socket, std::string_view bytes);

// How a run of the real program ended.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = 0;      // as from wait4
  long peakRssKb = 0;  // the child's largest resident set
  bool exitedWith(int code) const;
  bool signalled() const;
};

// Runs the program (SCRAPER_BINARY) with `address` and a line feed on its
// standard input, and `arguments` after its name. With `stackKb`, the run
// has that stack limit (ulimit -s). A run still going after `limit` is
// killed.
ProgramRun runProgramOn(const std::string& address, int stackKb = 0,
                        std::chrono::seconds limit = std::chrono::seconds(60),
                        const std::vector<std::string>& arguments = {});

// The last line of the unhandled-error report for `message` and `kind`.
std::string unhandledLine(std::string_view message, std::string_view kind);

// How often `piece` occurs in `text`, overlapping occurrences included.
std::size_t count(std::string_view text, std::string_view piece);

}  // namespace scraper::hostile
