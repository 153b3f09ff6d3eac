/*
 * Serves scripted bytes to the client in place of sockets. A reset comes first, then connectPlain
 * records each connection and returns an object that reads and writes that record through the one
 * static server. The script bytes are only viewed, so they must outlive the run.
 */
#include "fake_network.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "http/connection.h"
#include "http/socket_connection.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {
namespace fuzz {

FakeServer& fakeServer() {
  static FakeServer server;
  return server;
}

void resetFakeServer(std::string_view script, std::size_t step) {
  FakeServer& s = fakeServer();
  s.script = script;
  s.at = 0;
  // A step of 0 would make every receive return 0, the same answer a closed connection gives.
  s.step = std::max<std::size_t>(step, 1);
  s.ownScripts.clear();
  s.connections.clear();
}

void resetFakeServer(std::vector<std::string_view> ownScripts, std::size_t step) {
  resetFakeServer(std::string_view(), step);
  // Must follow the call above, which clears ownScripts.
  fakeServer().ownScripts = std::move(ownScripts);
}

namespace {

class FakeConnection final : public Connection {
 public:
  explicit FakeConnection(std::size_t index) : index_(index) {}
  std::size_t receive(char* into, std::size_t capacity) override {
    FakeServer& s = fakeServer();
    FakeServer::Accepted& c = s.connections[index_];
    if (c.closed) return 0;
    std::string_view script = s.script;
    std::size_t* at = &s.at;
    if (!s.ownScripts.empty()) {
      script = s.ownScripts[std::min(index_, s.ownScripts.size() - 1)];
      at = &c.at;
    }
    // With step 7, a 10-byte script yields 7, 3, then 0; on the shared script a later connection
    // continues where the last read stopped.
    std::size_t count = std::min({capacity, s.step, script.size() - *at});
    std::memcpy(into, script.data() + *at, count);
    *at += count;
    return count;
  }
  void sendAll(std::string_view bytes) override {
    fakeServer().connections[index_].sent.append(bytes);
  }
  void close() override { fakeServer().connections[index_].closed = true; }

 private:
  // An index stays valid when connections reallocates, but not across a reset.
  std::size_t index_;
};

}  // namespace
}  // namespace fuzz

int connectTcp(std::string_view, std::uint16_t, int) {
  raiseOSError(0, "fuzz builds have no network");
}

std::unique_ptr<Connection> connectPlain(std::string_view host, std::uint16_t port, int) {
  fuzz::FakeServer& s = fuzz::fakeServer();
  s.connections.push_back({std::string(host), port, {}, false, 0});
  return std::make_unique<fuzz::FakeConnection>(s.connections.size() - 1);
}

}  // namespace scraper
