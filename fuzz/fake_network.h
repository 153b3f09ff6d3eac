// An in-memory server for the fetch fuzz targets.
//
// fake_network.cpp defines the client's plain-connection entry points, so a
// target linked with it never opens a socket: every connection the client
// makes reads either the next bytes of one shared script or a script of its
// own, and records what is sent to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace scraper::fuzz {

struct FakeServer {
  std::string_view script;  // what the server sends, across all connections
  std::size_t at = 0;       // bytes of the shared script served so far
  // When not empty, connection i serves its own script: ownScripts[i], or
  // the last one for later connections.
  std::vector<std::string_view> ownScripts;
  std::size_t step = std::numeric_limits<std::size_t>::max();  // most bytes per receive
  struct Accepted {
    std::string host;
    std::uint16_t port = 0;
    std::string sent;
    bool closed = false;
    std::size_t at = 0;  // bytes of its own script served so far
  };
  std::vector<Accepted> connections;
};

// The one fake server; `reset` starts a new input.
FakeServer& fakeServer();
// One script shared by every connection, served `step` bytes at a time.
void resetFakeServer(std::string_view script, std::size_t step);
// A script per connection (see `ownScripts`).
void resetFakeServer(std::vector<std::string_view> ownScripts, std::size_t step);

}  // namespace scraper::fuzz
