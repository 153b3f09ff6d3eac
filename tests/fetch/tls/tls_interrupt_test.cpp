// An exchange, over TLS and over plain TCP, while the caller's own signal
// handler, installed without SA_RESTART, interrupts the client thread every
// 100 microseconds: the handshake, reads, writes and the TLS close
// notification each block on the socket (the peer waits before it answers
// and reads slowly), so their system calls end with EINTR again and again.
// Nothing may fail and no byte may be lost, with no time limit and with one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/socket_connection.h"
#include "scraper/fetch/tls.h"
#include "scraper/runtime/error.h"
#include "support/loopback.h"
#include "support/tls_fixture.h"
#include "support/tls_peer.h"
#include "support/tls_server_suite.h"
#include "tls/tls_connection.h"

namespace {

// The descriptor whose next write fails with EINTR, once; -1 for none.
std::atomic<int> gInterruptNextWriteOn{-1};

}  // namespace

// Takes the place of the C library's write for the library's socket
// writes in this program.
extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  using Write = ssize_t (*)(int, const void*, std::size_t);
  static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  int armed = fd;
  if (fd >= 0 && gInterruptNextWriteOn.compare_exchange_strong(armed, -1)) {
    errno = EINTR;
    return -1;
  }
  return next(fd, data, size);
}

namespace scraper {
namespace {

using namespace scraper::testing;
using namespace std::chrono_literals;

std::atomic<int> gInterruptions{0};

void countInterruption(int) { ++gInterruptions; }

// Sends SIGUSR1 to one thread every 100 microseconds while it lives, with a
// handler that does not restart interrupted calls.
class SignalStorm {
 public:
  explicit SignalStorm(pthread_t target) {
    struct sigaction action {};
    action.sa_handler = countInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked calls end with EINTR
    sigaction(SIGUSR1, &action, &previous_);
    sender_ = std::thread([this, target] {
      while (!stop_) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(100us);
      }
    });
  }
  ~SignalStorm() {
    stop_ = true;
    sender_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

 private:
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

using InterruptTest = TlsServerSuite<&TlsCertificates::good>;

TEST_F(InterruptTest, SignalsInterruptNothing) {
  // A client that fails leaves the peer writing to a closed socket.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string answer(100'000, 'a');
  std::string request(4'000'000, 'r');
  for (std::size_t i = 0; i < request.size(); i += 997) request[i] = static_cast<char>('0' + i % 10);
  struct Case {
    bool tls;
    int timeoutMs;
  };
  for (const Case c : {Case{true, -1}, Case{true, 20'000}, Case{false, -1}, Case{false, 20'000}}) {
    SCOPED_TRACE(std::string(c.tls ? "TLS" : "plain") + ", time limit " +
                 std::to_string(c.timeoutMs));
    std::string received;
    std::atomic<int> ending{-1};
    LoopbackPeer peer([&](int socket) {
      // Fixed buffers, far smaller than the request: the client's writes
      // wait for this reader.
      int buffers = 65536;
      setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffers, sizeof buffers);
      std::this_thread::sleep_for(30ms);  // the client waits in the handshake
      SSL* ssl = c.tls ? server->accept(socket) : nullptr;
      if (c.tls && ssl == nullptr) {
        ::close(socket);
        return;
      }
      std::this_thread::sleep_for(30ms);  // ... and for the answer
      if (ssl != nullptr) {
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      } else {
        (void)!::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      char buffer[16384];
      for (;;) {
        std::this_thread::sleep_for(200us);  // ... and for room to write
        long n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                : ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ending = ssl != nullptr ? SSL_get_error(ssl, static_cast<int>(n)) : static_cast<int>(n);
          break;
        }
        bool halfway = received.size() < request.size() / 2;
        received.append(buffer, static_cast<std::size_t>(n));
        // A long stall: the client's writes find no room at all.
        if (halfway && received.size() >= request.size() / 2) std::this_thread::sleep_for(30ms);
      }
      ERR_clear_error();
      SSL_free(ssl);
      ::close(socket);
    });
    int socket = connectTcp("127.0.0.1", static_cast<std::uint16_t>(peer.port()), c.timeoutMs);
    int buffers = 65536;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &buffers, sizeof buffers);
    int before = gInterruptions;
    std::string got;
    try {
      SignalStorm storm(pthread_self());
      std::unique_ptr<Connection> connection =
          c.tls ? wrapConnectedSocket(context->native(), socket, "good.test", c.timeoutMs)
                : std::make_unique<SocketConnection>(socket, c.timeoutMs);
      char buffer[4000];
      while (got.size() < answer.size()) {
        std::size_t n = connection->receive(buffer, sizeof buffer);
        if (n == 0) break;
        got.append(buffer, n);
      }
      connection->sendAll(request);
      connection->close();
    } catch (const Error& e) {
      ADD_FAILURE() << e.kindName() << ": " << e.message();
    }
    peer.join();
    EXPECT_GT(gInterruptions - before, 100) << "the signals did not arrive";
    EXPECT_TRUE(got == answer) << got.size() << " of " << answer.size() << " bytes read";
    EXPECT_TRUE(received == request) << received.size() << " of " << request.size() << " bytes sent";
    // The peer's last read ends with the close notification, sent although
    // its write waited for room too; a plain peer reads the end of the stream.
    EXPECT_EQ(ending.load(), c.tls ? SSL_ERROR_ZERO_RETURN : 0);
  }
}

// A time limit still holds while signals come faster than it: a peer that
// stays silent ends the read with TimeoutError after about the limit.
TEST_F(InterruptTest, TheTimeLimitHoldsUnderSignals) {
  ::signal(SIGPIPE, SIG_IGN);
  for (bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    std::atomic<bool> clientDone{false};
    LoopbackPeer peer([&](int socket) {
      SSL* ssl = tls ? server->accept(socket) : nullptr;
      // Silent until the client is done, or for 2 s: then gone.
      for (int i = 0; i < 200 && !clientDone; ++i) std::this_thread::sleep_for(10ms);
      SSL_free(ssl);
      ::close(socket);
    });
    int socket = connectTcp("127.0.0.1", static_cast<std::uint16_t>(peer.port()), 300);
    auto started = std::chrono::steady_clock::now();
    std::string outcome = "no error";
    {
      std::unique_ptr<Connection> connection =
          tls ? wrapConnectedSocket(context->native(), socket, "good.test", 300)
              : std::make_unique<SocketConnection>(socket, 300);
      started = std::chrono::steady_clock::now();
      SignalStorm storm(pthread_self());
      try {
        char buffer[64];
        connection->receive(buffer, sizeof buffer);
      } catch (const Error& e) {
        outcome = std::string(e.kindName()) + ": " + e.message();
      }
    }
    auto waited = std::chrono::steady_clock::now() - started;
    clientDone = true;
    peer.join();
    EXPECT_EQ(outcome, "TimeoutError: Timed out after 300 ms while reading");
    EXPECT_LT(waited, 1500ms);
  }
}

// The close notification's write, interrupted, is made again: the peer
// reads the notification, not a connection cut short.
TEST_F(InterruptTest, AnInterruptedCloseNotificationIsSent) {
  std::atomic<int> ending{-1};
  LoopbackPeer peer([&](int socket) {
    if (SSL* ssl = server->accept(socket)) {
      char buffer[256];
      if (SSL_read(ssl, buffer, sizeof buffer) > 0) SSL_write(ssl, "pong", 4);
      ending = SSL_get_error(ssl, SSL_read(ssl, buffer, sizeof buffer));
      ERR_clear_error();
      SSL_free(ssl);
    }
    ::close(socket);
  });
  int socket = connectLoopback(peer.port());
  std::unique_ptr<Connection> connection =
      wrapConnectedSocket(context->native(), socket, "good.test");
  connection->sendAll("ping");
  char buffer[16];
  EXPECT_EQ(std::string(buffer, connection->receive(buffer, sizeof buffer)), "pong");
  gInterruptNextWriteOn = socket;
  connection->close();
  peer.join();
  EXPECT_EQ(gInterruptNextWriteOn.load(), -1) << "the close wrote nothing";
  EXPECT_EQ(ending.load(), SSL_ERROR_ZERO_RETURN);
}

}  // namespace
}  // namespace scraper
