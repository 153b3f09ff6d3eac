// The plain socket connection: partial writes resumed, a gone peer seen as
// the end of the connection, never as SIGPIPE.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "http/disconnection.h"
#include "http/socket_connection.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {
namespace {

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int release(int i) {
    int fd = fds[i];
    fds[i] = -1;
    return fd;
  }
};

TEST(SocketConnection, LargeWriteArrivesWholeThroughASmallBuffer) {
  SocketPair pair;
  int size = 4096;
  ::setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);

  std::string received;
  int reader = pair.fds[1];
  std::thread drain([&] {
    char block[1000];
    while (received.size() < bytes.size()) {
      pollfd waiting{reader, POLLIN, 0};
      if (::poll(&waiting, 1, 5000) <= 0) break;
      ssize_t got = ::recv(reader, block, sizeof block, 0);
      if (got <= 0) break;
      received.append(block, static_cast<std::size_t>(got));
    }
  });
  SocketConnection connection(pair.release(0));
  try {
    connection.sendAll(bytes);
  } catch (const Error& e) {
    ADD_FAILURE() << e.message();
    connection.close();
  }
  drain.join();
  EXPECT_TRUE(received == bytes);
}

TEST(SocketConnection, WouldBlockIsRetriedUpToTheLimit) {
  // A peer that reads nothing fills the buffer of a non-blocking socket:
  // every further write would block, and after the limit the writing fails.
  SocketPair pair;
  ::fcntl(pair.fds[0], F_SETFL, O_NONBLOCK);
  SocketConnection connection(pair.release(0));
  try {
    connection.sendAll(std::string(16 << 20, 'x'));
    ADD_FAILURE() << "16 MB went into an unread socket";
  } catch (const Error& e) {
    EXPECT_EQ(e.kindName(), "OSError");
    EXPECT_EQ(e.message(), osErrorMessage(EAGAIN, "Could not send all data."));
    EXPECT_TRUE(e.message().ends_with("\nAdditional info: Could not send all data."));
  }
}

TEST(SocketConnection, GonePeerIsTheEndNotAnError) {
  SocketPair pair;
  SocketConnection connection(pair.release(0));
  ::close(pair.release(1));
  // Without MSG_NOSIGNAL this would end the test process with SIGPIPE.
  EXPECT_NO_THROW(connection.sendAll("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_NO_THROW(connection.sendAll("more"));
  char block[16];
  EXPECT_EQ(connection.receive(block, sizeof block), 0u);
  connection.close();
  connection.close();
  EXPECT_EQ(connection.receive(block, sizeof block), 0u);
}

TEST(SocketConnection, ReceivesWhatIsThere) {
  SocketPair pair;
  SocketConnection connection(pair.release(0));
  ASSERT_EQ(::send(pair.fds[1], "abc", 3, 0), 3);
  char block[16];
  // A short read is what has arrived, not the end.
  EXPECT_EQ(connection.receive(block, sizeof block), 3u);
  ::shutdown(pair.fds[1], SHUT_WR);
  EXPECT_EQ(connection.receive(block, sizeof block), 0u);
}

TEST(SocketConnection, ANeverConnectedSocketIsAFaultNotTheEnd) {
  // Reading a stream socket that never connected fails with ENOTCONN: that
  // is this side's fault and is raised, not read as a peer that has gone.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  SocketConnection connection(fd);
  char block[16];
  try {
    connection.receive(block, sizeof block);
    ADD_FAILURE() << "reading an unconnected socket gave the end of the connection";
  } catch (const Error& e) {
    EXPECT_EQ(e.kindName(), "OSError");
    EXPECT_EQ(e.message(), osErrorMessage(ENOTCONN));
  }
}

TEST(Disconnection, ThePeerHasGoneOnlyForTheErrorsThatSaySo) {
  // The one set that plain and TLS connections share.
  const std::pair<int, bool> cases[] = {
      {ECONNRESET, true}, {ECONNABORTED, true}, {EPIPE, true},         {ENETRESET, true},
      {ESHUTDOWN, true},  {ENOTCONN, false},    {EAGAIN, false},       {EINTR, false},
      {ETIMEDOUT, false}, {EBADF, false},       {ECONNREFUSED, false}, {0, false},
  };
  for (const auto& [errorNumber, gone] : cases) {
    EXPECT_EQ(isDisconnection(errorNumber), gone) << std::strerror(errorNumber);
  }
}

// A listening TCP socket on 127.0.0.1 and its port.
struct LoopbackListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  LoopbackListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd); }
};

// With standard input closed the next socket is descriptor 0: a valid
// socket like any other, with and without a time limit.
TEST(ConnectTcp, ASocketOnDescriptorZeroIsASocket) {
  LoopbackListener listener;
  int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedInput, 0);
  for (int timeoutMs : {-1, 2000}) {
    SCOPED_TRACE(timeoutMs);
    ::close(0);
    std::unique_ptr<Connection> connection;
    try {
      connection = connectPlain("127.0.0.1", listener.port, timeoutMs);
    } catch (const Error& e) {
      ADD_FAILURE() << e.message();
    }
    if (connection) {
      int served = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      EXPECT_EQ(::fcntl(0, F_GETFD), FD_CLOEXEC) << "the connection is not on descriptor 0";
      connection->sendAll("ping");
      char got[4] = {};
      EXPECT_EQ(::recv(served, got, sizeof got, MSG_WAITALL), 4);
      EXPECT_EQ(std::string(got, 4), "ping");
      ::send(served, "pong", 4, MSG_NOSIGNAL);
      char back[4] = {};
      std::size_t n = 0;
      while (n < 4) {
        std::size_t part = connection->receive(back + n, 4 - n);
        if (part == 0) break;
        n += part;
      }
      EXPECT_EQ(std::string(back, n), "pong");
      connection->close();
      ::close(served);
    }
  }
  ASSERT_EQ(::dup2(savedInput, 0), 0);
  ::close(savedInput);
}

TEST(ConnectTcp, EveryResolvedAddressIsTried) {
  // "localhost" may resolve to ::1 before 127.0.0.1; a listener on the
  // IPv4 address only must still be reached.
  LoopbackListener listener;
  int fd = connectTcp("localhost", listener.port);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

}  // namespace
}  // namespace scraper
