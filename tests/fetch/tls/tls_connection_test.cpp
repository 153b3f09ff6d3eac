// TLS connections against a peer scripted on a thread of the test: the
// close notification, peers that vanish before, during and after the
// handshake, and writes to a peer that has gone with SIGPIPE at its default
// action (a fault would kill this test program).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scraper/fetch/tls.h"
#include "scraper/runtime/error.h"
#include "support/loopback.h"
#include "support/tls_fixture.h"
#include "support/tls_peer.h"
#include "support/tls_server_suite.h"
#include "tls/tls_connection.h"

namespace scraper {
namespace {

using namespace scraper::testing;

class TlsConnectionTest : public TlsServerSuite<&TlsCertificates::good> {
 protected:
  void SetUp() override {
    TlsServerSuite::SetUp();
    if (IsSkipped()) return;
    // Writes to a vanished peer must not depend on the test ignoring SIGPIPE.
    ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  }
};

// Closes `socket` so that the client sees a reset rather than an orderly end.
void resetAndClose(int socket) {
  linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(socket);
}

std::string receiveAll(Connection& connection) {
  std::string received;
  char buffer[4000];
  while (std::size_t n = connection.receive(buffer, sizeof buffer)) received.append(buffer, n);
  return received;
}

TEST_F(TlsConnectionTest, CloseSendsTheCloseNotification) {
  std::atomic<int> peerSaw{-1};
  std::string request;
  LoopbackPeer peer([&](int socket) {
    SSL* ssl = server->accept(socket);
    if (ssl != nullptr) {
      char buffer[256];
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
      SSL_write(ssl, "pong", 4);
      // The next read ends with the client's close notification.
      peerSaw = SSL_get_error(ssl, SSL_read(ssl, buffer, sizeof buffer));
      ERR_clear_error();
      SSL_free(ssl);
    }
    ::close(socket);
  });
  std::unique_ptr<Connection> connection =
      wrapConnectedSocket(context->native(), connectLoopback(peer.port()), "good.test");
  connection->sendAll("ping");
  char buffer[16];
  std::size_t n = connection->receive(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "pong");
  connection->close();
  connection->close();  // a closed connection ignores further calls
  peer.join();
  EXPECT_EQ(request, "ping");
  EXPECT_EQ(peerSaw.load(), SSL_ERROR_ZERO_RETURN);
  EXPECT_EQ(connection->receive(buffer, sizeof buffer), 0u);
}

TEST_F(TlsConnectionTest, APeerThatClosesAfterItsAnswerReadsAsClosed) {
  // With and without its own close notification, orderly or by reset: each
  // is the end of the stream for the reader, never an error.
  struct Ending {
    const char* what;
    bool notify;
    bool reset;
  };
  for (const Ending ending : {Ending{"close notification", true, false},
                              Ending{"socket closed without notification", false, false},
                              Ending{"connection reset", false, true}}) {
    SCOPED_TRACE(ending.what);
    LoopbackPeer peer([&](int socket) {
      SSL* ssl = server->accept(socket);
      if (ssl != nullptr) {
        SSL_write(ssl, "answer", 6);
        if (ending.notify) SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      if (ending.reset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        resetAndClose(socket);
      } else {
        ::close(socket);
      }
    });
    std::unique_ptr<Connection> connection =
        wrapConnectedSocket(context->native(), connectLoopback(peer.port()), "good.test");
    peer.join();
    std::string received;
    try {
      received = receiveAll(*connection);
    } catch (const Error& e) {
      ADD_FAILURE() << e.kindName() << ": " << e.message();
    }
    // A reset may overtake the answer; what arrived is a prefix of it.
    if (ending.reset) {
      EXPECT_TRUE(std::string("answer").starts_with(received)) << received;
    } else {
      EXPECT_EQ(received, "answer");
    }
    connection->close();
  }
}

TEST_F(TlsConnectionTest, APeerThatVanishesDuringTheHandshakeFailsIt) {
  struct Vanish {
    const char* what;
    std::function<void(int)> serve;
  };
  const std::string early = "TLS/SSL connection failed to initiate, socket closed prematurely.";
  const std::vector<Vanish> cases = {
      {"closes after reading the client hello",
       [](int s) {
         char buffer[4096];
         [[maybe_unused]] ssize_t n = ::read(s, buffer, sizeof buffer);
         ::close(s);
       }},
      {"resets after reading the client hello",
       [](int s) {
         char buffer[4096];
         [[maybe_unused]] ssize_t n = ::read(s, buffer, sizeof buffer);
         resetAndClose(s);
       }},
      {"closes at once", [](int s) { ::close(s); }},
  };
  // The library answers a vanished peer with an alert, which meets a reset
  // socket only now and then: each case runs a number of rounds so that a
  // SIGPIPE there would show.
  for (const Vanish& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer peer(c.serve, 20);
    for (int round = 0; round < 20; ++round) {
      try {
        wrapConnectedSocket(context->native(), connectLoopback(peer.port()), "good.test");
        ADD_FAILURE() << "handshake succeeded";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ekSslError);
        EXPECT_EQ(e.message(), early);
      }
    }
  }
}

TEST_F(TlsConnectionTest, APeerThatSpeaksNoTlsGivesTheLibrarysText) {
  LoopbackPeer peer([](int s) {
    char buffer[4096];
    [[maybe_unused]] ssize_t n = ::read(s, buffer, sizeof buffer);
    const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] ssize_t w = ::write(s, answer, sizeof answer - 1);
    ::close(s);
  });
  try {
    wrapConnectedSocket(context->native(), connectLoopback(peer.port()), "good.test");
    ADD_FAILURE() << "handshake succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ekSslError);
    EXPECT_TRUE(e.message().starts_with("error:")) << e.message();
    EXPECT_TRUE(e.message().ends_with("wrong version number")) << e.message();
  }
}

TEST_F(TlsConnectionTest, WritingToAndClosingAVanishedPeerNeitherRaisesNorSignals) {
  // The peer closes after the handshake; the client's next write is answered
  // with a reset, and every write after that fails with EPIPE, which raises
  // SIGPIPE unless it is blocked. Once by writing on, once by closing (the
  // close notification is such a write).
  for (bool writeOn : {true, false}) {
    SCOPED_TRACE(writeOn ? "write on, then close" : "close");
    LoopbackPeer peer([&](int socket) {
      SSL_free(server->accept(socket));
      ::close(socket);
    });
    std::unique_ptr<Connection> connection =
        wrapConnectedSocket(context->native(), connectLoopback(peer.port()), "good.test");
    peer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NO_THROW(connection->sendAll("GET / HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (writeOn) {
      for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(connection->sendAll(std::string(20000, 'x')));
      char buffer[16];
      EXPECT_EQ(connection->receive(buffer, sizeof buffer), 0u);
    }
    connection->close();
  }
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace scraper
