/*
 * Gives the tests both ends of a real exchange: a loopback server run by a script and the program
 * under test as a child process. ScriptedServer accepts clients on its own thread and hands each
 * socket to the test's callback, which typically calls readRequestHead and then sendBytes.
 * Meanwhile runProgramOn feeds the server's url() to the child, drains its output until both pipes
 * end or time runs out, and returns a ProgramRun to be checked with count and unhandledLine.
 */
#include "hostile_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace scraper::hostile {

ScriptedServer::ScriptedServer(Serve serve, int connections) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // The socket is already listening, so a client may connect as soon as the constructor returns,
  // even before this thread first polls.
  thread_ = std::thread([this, serve = std::move(serve), connections] {
    for (int i = 0; i < connections; ++i) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 10'000) != 1) return;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      accepted_.fetch_add(1);
      int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      serve(client, i);
      ::close(client);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  // The thread uses listener_, so it must finish before the socket is closed. With connections
  // still unused, this waits until accepting times out.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string ScriptedServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string readRequestHead(int socket) {
  std::string head;
  char c = 0;
  // Reading single bytes leaves whatever follows the head in the socket for the next call. A head
  // that reaches 64 KiB is returned without its empty line.
  while (head.size() < 64 * 1024 && !head.ends_with("\r\n\r\n")) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) return {};
    if (::recv(socket, &c, 1, 0) != 1) return {};
    head += c;
  }
  return head;
}

bool sendBytes(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a departed client shows up as an error return, not as a SIGPIPE that would
    // end the test process.
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ProgramRun::exitedWith(int code) const {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool ProgramRun::signalled() const {
  return WIFSIGNALED(status);
}

ProgramRun runProgramOn(const std::string& address, int stackKb, std::chrono::seconds limit,
                        const std::vector<std::string>& arguments) {
  const char* program = std::getenv("SCRAPER_BINARY");
  if (program == nullptr) throw std::runtime_error("SCRAPER_BINARY is not set");
  std::vector<std::string> argv;
  if (stackKb > 0) {
    // The shell takes the program as $0 and the arguments as "$@". exec keeps the process id, so
    // the kill and the memory figure below apply to the program, which inherits the stack limit.
    argv = {"/bin/sh", "-c", "ulimit -s " + std::to_string(stackKb) + "; exec \"$0\" \"$@\"",
            program};
  } else {
    argv = {program};
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int in[2], out[2], err[2];
  // Close-on-exec drops the child's spare pipe ends, while the dup2 copies on 0 to 2 survive. If
  // the child kept in[1], its standard input would never end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // One short line fits the pipe's buffer: written whole, then closed.
  std::string line = address + "\n";
  for (std::string_view rest = line; !rest.empty();) {
    ssize_t n = ::write(in[1], rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in[1]);

  ProgramRun run;
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Counts the output pipes not yet at their end. Both are read in one loop, so the child can't
  // stall on a full pipe while the other is being waited for.
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The kill shows in the status, so signalled() is true for a run that timed out.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A finished pipe is set to -1, which poll ignores. POLLHUP counts as readable because the
      // end is only seen by a read that returns 0.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(i == 0 ? out[0] : err[0]);
        (i == 0 ? out[0] : err[0]) = -1;
        --open;
      }
    }
  }
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  rusage usage{};
  // wait4 reaps this one child and reports its own usage; ru_maxrss is in kilobytes on Linux.
  while (::wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peakRssKb = usage.ru_maxrss;
  return run;
}

std::string unhandledLine(std::string_view message, std::string_view kind) {
  return "Error: unhandled exception: " + std::string(message) + " [" + std::string(kind) + "]\n";
}

std::size_t count(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace scraper::hostile
