// A loopback server that serves scripted bytes and records requests.
//
// Each accepted connection gets the next script in order: for every reply
// of the script the server reads one request head (up to the empty line),
// records it and sends the reply; after the last reply it closes the
// connection. "{port}" in a reply stands for the server's own port. The
// server stops when it is destroyed. Every wait is bounded, so a test that goes wrong fails
// instead of hanging: the server gives up and closes everything.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scraper::testing {

using ConnectionScript = std::vector<std::string>;

class ScriptedServer {
 public:
  enum class Family { v4, v6 };

  // Listens on a free port of the loopback address.
  explicit ScriptedServer(std::vector<ConnectionScript> scripts, Family family = Family::v4);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // True when the listener could be set up (false when ::1 is missing).
  bool listening() const { return listener_ >= 0; }
  // The port as text, for addresses.
  std::string port() const { return std::to_string(port_); }
  // Waits until every script is done or the server gave up.
  void finish();
  // Stops waiting for connections that have not come yet, then finishes.
  void stop();
  // The request heads received, in order, over all connections.
  std::vector<std::string> requests();
  // How many connections were accepted.
  std::size_t accepted();

 private:
  void serve(std::vector<ConnectionScript> scripts);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::size_t accepted_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
std::string closedPort();

}  // namespace scraper::testing
