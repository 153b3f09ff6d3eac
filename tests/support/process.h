// Child processes for tests: run a command to its end with a time limit,
// or keep a server running until its owner lets go. Every process is ended
// by its own pid, and dies with the test process however that ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace scraper::testing {

struct ProcessResult {
  int exitStatus = -1;  // the exit status, or -1 when the process did not exit
  int signal = 0;       // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `argv` with `input` on standard input and `extraEnv` ("NAME=value")
// added to the environment; kills it after `limit`.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& extraEnv = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

// A process started in the background, stopped by its pid (SIGTERM, then
// SIGKILL) when the owner lets go.
class BackgroundProcess {
 public:
  // Starts `argv` with standard output and error appended to `logPath`.
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& logPath);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the process is still running.
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// The full path of `program` found on PATH or in the system directories,
// or empty.
std::string findProgram(const std::string& program);

}  // namespace scraper::testing
