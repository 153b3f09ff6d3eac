#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace scraper::testing {

std::string programPath() {
  const char* path = std::getenv("SCRAPER_BINARY");
  if (path == nullptr) throw std::runtime_error("SCRAPER_BINARY is not set");
  return path;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& waitFor, const std::function<void(pid_t)>& whileRunning,
                         bool closeInput, std::chrono::milliseconds limit) {
  // A child that ends without reading its input (--help) makes the write
  // of that input fail with EPIPE, which must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult result;
  std::size_t written = 0;
  bool inputOpen = true;
  bool called = !whileRunning;
  auto deadline = std::chrono::steady_clock::now() + limit;
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int openPipes = 2;
  while (openPipes > 0) {
    if (inputOpen && written == input.size() && closeInput) {
      close(in[1]);
      inputOpen = false;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {-1, POLLOUT, 0}};
    if (inputOpen && written < input.size()) fds[2].fd = in[1];
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --openPipes;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[2].fd >= 0 && (fds[2].revents & POLLOUT)) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno == EPIPE) written = input.size();  // the child reads no more
    }
    if (!called && result.out.find(waitFor) != std::string::npos) {
      called = true;
      whileRunning(pid);
    }
  }
  if (inputOpen) close(in[1]);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace scraper::testing
