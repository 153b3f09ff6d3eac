// The client's time limit against loopback servers that stall: one that
// never accepts, one that accepts and never answers, one that stops in the
// middle of a body or never reads what it is sent, and TLS servers that
// stall in the handshake or after it. Each fetch must end with TimeoutError
// within the limit and a margin; without a limit a slow server is waited
// for.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scraper/fetch.h"
#include "support/emulation.h"
#include "support/loopback.h"
#include "support/tls_fixture.h"
#include "support/tls_peer.h"
#include "support/tls_server_suite.h"

namespace scraper {
namespace {

using namespace scraper::testing;
using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 300;
// How long past the limit a fetch may take to give up: scheduling on a
// loaded machine, and far more under a user-mode emulator.
const auto kMargin = std::chrono::milliseconds(underEmulation() ? 6000 : 2500);
// A stalled server waits this long at most for the test to let it go.
constexpr auto kServerPatience = std::chrono::seconds(20);

// Holds stalled servers until the client is done.
class Gate {
 public:
  Gate() : opened_(promise_.get_future().share()) {}
  ~Gate() { open(); }
  void open() {
    if (!done_) promise_.set_value();
    done_ = true;
  }
  void wait() const { opened_.wait_for(kServerPatience); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool done_ = false;
};

// Reads up to the end of a request head, or until the peer goes.
void readHead(int socket) {
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(socket, &byte, 1, 0) == 1) {
    head += byte;
  }
}

void sendText(int socket, const std::string& text) {
  ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

struct Outcome {
  std::optional<std::string> body;
  std::optional<Error> error;
  Clock::duration took{};
  std::chrono::nanoseconds cpu{};  // the fetching thread's own CPU time
};

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Outcome fetchWith(FetchClient& client, const std::string& address, std::string_view method = "GET",
                  std::string_view body = {}) {
  Outcome outcome;
  Clock::time_point start = Clock::now();
  std::chrono::nanoseconds cpuStart = threadCpuTime();
  try {
    outcome.body = responseContent(client.request(address, method, body));
  } catch (const Error& e) {
    outcome.error = e;
  }
  outcome.cpu = threadCpuTime() - cpuStart;
  outcome.took = Clock::now() - start;
  return outcome;
}

FetchClient clientWith(int timeoutMs, TlsContext* tls = nullptr) {
  return newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, tls, newHttpHeaders(), timeoutMs);
}

// The fetch ended with the timeout error `message`, no sooner than the
// limit and no later than the limit and the margin.
void expectTimedOut(const Outcome& outcome, const std::string& message) {
  ASSERT_TRUE(outcome.error.has_value()) << "body: " << outcome.body.value_or("");
  EXPECT_EQ(outcome.error->kind(), ErrorKind::ekTimeoutError) << outcome.error->message();
  EXPECT_EQ(outcome.error->kindName(), "TimeoutError");
  EXPECT_EQ(outcome.error->message(), message);
  EXPECT_GE(outcome.took, std::chrono::milliseconds(kLimitMs - 10));
  EXPECT_LE(outcome.took, std::chrono::milliseconds(kLimitMs) + kMargin);
}

const std::string kLimitText = "Timed out after " + std::to_string(kLimitMs) + " ms ";
// A request body larger than both sides' socket buffers.
std::string_view bigBody() {
  static const std::string body(64 << 20, 'x');
  return body;
}

// A server that stalls somewhere, and the error the client must give.
struct StallCase {
  const char* name;
  std::function<void(int socket, const Gate&)> serve;
  std::string method;
  std::string_view body;
  std::string message;
};

// Fetches `scheme`://127.0.0.1 from each case's server under the limit.
void expectEachTimesOut(const std::vector<StallCase>& cases, const std::string& scheme,
                        TlsContext* tls) {
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    LoopbackPeer peer([&](int socket) {
      c.serve(socket, gate);
      ::close(socket);
    });
    FetchClient client = clientWith(kLimitMs, tls);
    Outcome outcome = fetchWith(
        client, scheme + "://127.0.0.1:" + std::to_string(peer.port()) + "/", c.method, c.body);
    gate.open();
    expectTimedOut(outcome, c.message);
    EXPECT_FALSE(client.connected());
    // The client can be used again: the next request gets a connection of its own.
    LoopbackPeer answering([](int socket) {
      readHead(socket);
      sendText(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      ::close(socket);
    });
    Outcome again =
        fetchWith(client, "http://127.0.0.1:" + std::to_string(answering.port()) + "/again");
    EXPECT_EQ(again.body, "ok") << (again.error ? again.error->message() : "");
  }
}

// Plain servers that stall at each point of an exchange.
TEST(FetchTimeout, PlainServersThatStall) {
  expectEachTimesOut(
      {
          {"accepts and never answers", [](int, const Gate& gate) { gate.wait(); }, "GET", "",
           kLimitText + "while reading"},
          {"answers the head, then stalls mid-body",
           [](int socket, const Gate& gate) {
             readHead(socket);
             sendText(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst ten.");
             gate.wait();
           },
           "GET", "", kLimitText + "while reading"},
          {"stalls inside a chunked body",
           [](int socket, const Gate& gate) {
             readHead(socket);
             sendText(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel");
             gate.wait();
           },
           "GET", "", kLimitText + "while reading"},
          {"never reads the request", [](int, const Gate& gate) { gate.wait(); }, "POST", bigBody(),
           kLimitText + "while writing"},
      },
      "http", nullptr);
}

// A listener whose accept queue is full: the kernel drops further SYNs, so
// a connect to it neither succeeds nor fails until its own retries run out.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 16 && !full_; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) continue;
      pollfd waiting{fd, POLLOUT, 0};
      full_ = ::poll(&waiting, 1, 200) == 0;
    }
  }
  ~FullBacklog() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  // Whether a connect now waits.
  bool full() const { return full_; }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

TEST(FetchTimeout, ServerThatNeverAccepts) {
  FullBacklog server;
  if (!server.full()) GTEST_SKIP() << "this kernel completes connects past a full accept queue";
  std::string port = std::to_string(server.port());
  FetchClient client = clientWith(kLimitMs);
  expectTimedOut(fetchWith(client, "http://127.0.0.1:" + port + "/"),
                 kLimitText + "while connecting to 127.0.0.1 port " + port);
  EXPECT_FALSE(client.connected());
}

// A server slower than a short limit: the limit gives up on it, no limit
// and a long one wait for its answer.
TEST(FetchTimeout, NoLimitWaitsForASlowServer) {
  constexpr auto kDelay = std::chrono::milliseconds(900);
  struct Case {
    int timeoutMs;
    bool answered;
  };
  for (Case c : {Case{kNoTimeout, true}, Case{kLimitMs, false}, Case{20'000, true}}) {
    SCOPED_TRACE(c.timeoutMs);
    LoopbackPeer peer([&](int socket) {
      readHead(socket);
      std::this_thread::sleep_for(kDelay);
      sendText(socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow");
      ::close(socket);
    });
    FetchClient client = clientWith(c.timeoutMs);
    EXPECT_EQ(client.timeout(), c.timeoutMs);
    Outcome outcome = fetchWith(client, "http://127.0.0.1:" + std::to_string(peer.port()) + "/");
    if (c.answered) {
      ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
      EXPECT_EQ(outcome.body, "slow");
      EXPECT_GE(outcome.took, kDelay);
    } else {
      expectTimedOut(outcome, kLimitText + "while reading");
    }
  }
}

TEST(FetchTimeout, OnlyNoLimitOrAPositiveLimitIsAccepted) {
  for (int timeoutMs : {0, -2, -1000}) {
    SCOPED_TRACE(timeoutMs);
    try {
      clientWith(timeoutMs);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekAssertionDefect);
      EXPECT_NE(e.message().find("the timeout is -1 (no limit) or a positive number"),
                std::string::npos)
          << e.message();
    }
  }
}

using FetchTimeoutTls = TlsServerSuite<&TlsCertificates::address>;

// Reads a request head over TLS.
void readHead(SSL* ssl) {
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &byte, 1) == 1) head += byte;
}

TEST_F(FetchTimeoutTls, TlsServersThatStall) {
  expectEachTimesOut(
      {
          {"takes the client's hello and never answers",
           [](int socket, const Gate& gate) {
             char hello[512];
             ::recv(socket, hello, sizeof hello, 0);
             gate.wait();
           },
           "GET", "", kLimitText + "in the TLS handshake"},
          {"completes the handshake, then stalls mid-body",
           [](int socket, const Gate& gate) {
             SSL* ssl = server->accept(socket);
             if (ssl == nullptr) return;
             readHead(ssl);
             std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
             SSL_write(ssl, head.data(), static_cast<int>(head.size()));
             gate.wait();
             SSL_free(ssl);
           },
           "GET", "", kLimitText + "while reading"},
          {"completes the handshake, then never reads",
           [](int socket, const Gate& gate) {
             SSL* ssl = server->accept(socket);
             gate.wait();
             if (ssl != nullptr) SSL_free(ssl);
           },
           "POST", bigBody(), kLimitText + "while writing"},
      },
      "https", context);
}

// The client sleeps while the handshake waits for a silent server: a wait
// that polls for the wrong readiness (writable while the handshake needs to
// read) returns at once and spins the CPU until the limit. The limit is long
// enough that the handshake's own work is a small part of it, also under the
// sanitizers; an emulator's CPU time says nothing of this.
TEST_F(FetchTimeoutTls, AStalledHandshakeWaitsWithoutSpinning) {
  if (underEmulation()) GTEST_SKIP() << "CPU time under an emulator";
  constexpr int kLongLimitMs = 1500;
  Gate gate;
  LoopbackPeer peer([&](int socket) {
    char hello[512];
    ::recv(socket, hello, sizeof hello, 0);
    gate.wait();
    ::close(socket);
  });
  FetchClient client = clientWith(kLongLimitMs, context);
  Outcome outcome = fetchWith(client, "https://127.0.0.1:" + std::to_string(peer.port()) + "/");
  gate.open();
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(outcome.error->kind(), ErrorKind::ekTimeoutError) << outcome.error->message();
  EXPECT_LT(outcome.cpu, std::chrono::milliseconds(kLongLimitMs / 3))
      << "the client spun while it waited";
}

// Under a limit that is not reached, a TLS exchange works as without one:
// the handshake's non-blocking socket is blocking again for the reads.
TEST_F(FetchTimeoutTls, ALimitThatIsNotReachedChangesNothing) {
  const std::string page(300'000, 'p');
  LoopbackPeer peer(
      [&](int socket) {
        SSL* ssl = server->accept(socket);
        if (ssl != nullptr) {
          readHead(ssl);
          std::string reply =
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n";
          SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
          SSL_write(ssl, page.data(), static_cast<int>(page.size()));
          SSL_shutdown(ssl);
          SSL_free(ssl);
        }
        ::close(socket);
      },
      1);
  FetchClient client = clientWith(5000, context);
  Outcome outcome = fetchWith(client, "https://127.0.0.1:" + std::to_string(peer.port()) + "/");
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  EXPECT_EQ(outcome.body, page);
  client.close();
}

}  // namespace
}  // namespace scraper
