// Runs the built program as a child process with given standard input and
// collects its standard output, standard error and how it ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace scraper::testing {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = 0;  // as from waitpid
  bool exited() const { return WIFEXITED(status); }
  int exitCode() const { return WEXITSTATUS(status); }
  bool signalled() const { return WIFSIGNALED(status); }
  int signal() const { return WTERMSIG(status); }
};

// Path of the program under test (from the SCRAPER_BINARY environment variable).
std::string programPath();

// Runs `argv` (argv[0] is the program) with `input` on standard input, which
// is closed after it. `whileRunning`, when given, is called with the child's
// pid once the standard output holds `waitFor`. Every run is bounded by
// `limit`; a child still running then is killed.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& waitFor = {},
                         const std::function<void(pid_t)>& whileRunning = {},
                         bool closeInput = true,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace scraper::testing
