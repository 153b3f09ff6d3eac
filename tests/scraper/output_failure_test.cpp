// The real program when its standard output cannot take what it prints: a
// full disk, a closed descriptor, a non-blocking pipe read slowly, and a
// reader that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/program_output.h"

namespace scraper {
namespace {

std::string programPath() {
  const char* path = std::getenv("SCRAPER_BINARY");
  return path == nullptr ? std::string() : path;
}

// How the parent reads the child's standard output.
struct Reader {
  bool slow = false;         // a few KB at a time, with a pause after each
  std::size_t keepLines = 0;  // when not 0: close the pipe after this many lines
};

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;  // as from waitpid
  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// The length of the first `lines` lines of `text`, or npos when it holds fewer.
std::size_t lineEnd(const std::string& text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < lines; ++k) {
    at = text.find('\n', at);
    if (at == std::string::npos) return at;
    ++at;
  }
  return at;
}

// Runs the program with `input` on standard input. `outFd` is what the
// child gets as standard output when it is not -1 (the parent's `readFd`,
// when not -1, is its other end); `closeOut` closes it instead; standard
// error goes to `errFd` when not -1, otherwise to a pipe the parent reads.
// `option`, when given, is the one argument.
// Every run is bounded: a child still running after 20 s is killed.
Outcome runWith(const std::string& input, int outFd, int readFd, bool closeOut, int errFd,
                Reader reader = {}, const char* option = nullptr) {
  Outcome outcome;
  int in[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return outcome;
  }
  // The address fits in the pipe: written whole before the child starts.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (closeOut) {
      close(1);
    } else if (outFd >= 0) {
      dup2(outFd, 1);
    }
    dup2(errFd >= 0 ? errFd : err[1], 2);
    // Only 0, 1 and 2 stay open in the program.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::string path = programPath();
    char* args[] = {path.data(), const_cast<char*>(option), nullptr};
    execv(args[0], args);
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  if (outFd >= 0 && readFd >= 0) close(outFd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int errRead = err[0];
  int outRead = readFd;
  while (errRead >= 0 || outRead >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program ran past its limit";
      break;
    }
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      std::size_t want = (i == 0 && reader.slow) ? 4096 : sizeof buffer;
      ssize_t n = read(fds[i].fd, buffer, want);
      if (n <= 0) {
        close(fds[i].fd);
        (i == 0 ? outRead : errRead) = -1;
        continue;
      }
      std::string& into = i == 0 ? outcome.out : outcome.err;
      into.append(buffer, static_cast<std::size_t>(n));
      if (i == 0 && reader.keepLines > 0) {
        std::size_t end = lineEnd(into, reader.keepLines);
        if (end != std::string::npos) {
          // The reader has what it wanted and goes away, as `head -n` does.
          into.resize(end);
          close(outRead);
          outRead = -1;
        }
      }
      if (i == 0 && reader.slow) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  if (errRead >= 0) close(errRead);
  if (outRead >= 0) close(outRead);
  // With both streams elsewhere the pipes say nothing about the child's end.
  while (waitpid(pid, &outcome.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program ran past its limit";
      kill(pid, SIGKILL);
      waitpid(pid, &outcome.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return outcome;
}

// A loopback listener that is never accepted from: whether the program
// tried to connect shows as a pending connection.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "listener";
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/\n"; }
  bool connectionPending() const {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A page whose report is well over 1 MB: thousands of links inside a div,
// each printed by three descriptors with its "found key" line.
std::string bigPage() {
  std::string page = "<html><body><div>\n";
  for (int i = 0; i < 12000; ++i) {
    page += "<a href=\"/page/" + std::to_string(i) + "\">link number " + std::to_string(i) +
            "</a>\n";
  }
  page += "</div></body></html>\n";
  return page;
}

// Serves `page` over HTTP to `connections` clients, one after the other.
testing::LoopbackPeer servePage(const std::string& page, int connections) {
  return testing::LoopbackPeer(
      [page](int socket) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
          ssize_t n = read(socket, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" +
                               page;
        std::size_t sent = 0;
        while (sent < response.size()) {
          ssize_t n = send(socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        close(socket);
      },
      connections);
}

std::string ioErrorLine(int error) {
  return testing::reportLine("errno: " + std::to_string(error) + " `" + strerror(error) + "`",
                             "IOError");
}

TEST(OutputFailure, UnwritableOutputEndsTheRunAtThePrompt) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  struct Case {
    const char* name;
    int outFd;
    bool closeOut;
    int errFd;
    int error;  // the error number the report names; 0: standard error is lost too
  };
  const Case cases[] = {
      {"> /dev/full", full, false, -1, ENOSPC},
      {">&-", -1, true, -1, EBADF},
      {"> /dev/full 2> /dev/full", full, false, full, 0},
  };
  for (const Case& c : cases) {
    Listener listener;
    Outcome r = runWith(listener.address(), c.outFd, -1, c.closeOut, c.errFd);
    EXPECT_TRUE(r.exitedWith(1)) << c.name << " status " << r.status;
    if (c.error != 0) {
      EXPECT_TRUE(r.err.ends_with(ioErrorLine(c.error))) << c.name << ": " << r.err;
      // The prompt is the line that failed.
      EXPECT_NE(r.err.find("echoBinSafe\n"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(listener.connectionPending()) << c.name << ": the page was fetched";
  }
  close(full);
}

TEST(OutputFailure, HelpAndVersionThatCannotBeWrittenEndWithStatus1) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const char* option : {"--help", "--version"}) {
    Outcome r = runWith("", full, -1, false, -1, {}, option);
    EXPECT_TRUE(r.exitedWith(1)) << option << " status " << r.status;
    EXPECT_EQ(r.err, "") << option;
  }
  close(full);
}

TEST(OutputFailure, SlowNonBlockingPipeGetsEveryByte) {
  const std::string page = bigPage();
  testing::LoopbackPeer peer = servePage(page, 2);
  const std::string address = "http://127.0.0.1:" + std::to_string(peer.port()) + "/\n";
  std::string expected;
  for (bool nonBlocking : {false, true}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    if (nonBlocking) {
      // As an event-loop parent leaves it: the flag is on the shared open
      // file, and a small pipe fills after a few lines.
      ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
      fcntl(out[1], F_SETPIPE_SZ, 4096);
    }
    Outcome r = runWith(address, out[1], out[0], false, -1, Reader{.slow = nonBlocking});
    EXPECT_TRUE(r.exitedWith(0)) << r.err;
    EXPECT_EQ(r.err, "");
    if (!nonBlocking) {
      expected = r.out;
      ASSERT_GE(expected.size(), 1u << 20);
      EXPECT_TRUE(expected.starts_with("URL:\ngiven url is: " + address +
                                       testing::kDescriptorListLine));
      continue;
    }
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected) << "the non-blocking run's bytes differ";
  }
}

TEST(OutputFailure, ReaderThatGoesAwayEndsTheRunQuietly) {
  const std::string page = bigPage();
  testing::LoopbackPeer peer = servePage(page, 1);
  const std::string address = "http://127.0.0.1:" + std::to_string(peer.port()) + "/\n";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  Outcome r = runWith(address, out[1], out[0], false, -1, Reader{.keepLines = 3});
  EXPECT_EQ(r.out, "URL:\ngiven url is: " + address + testing::kDescriptorListLine);
  EXPECT_TRUE(r.exitedWith(0)) << "status " << r.status;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace scraper
