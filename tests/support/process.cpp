#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace scraper::testing {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Resets every signal to its default action and unblocks all of them, as
// a freshly started program expects whatever the test set. Runs between
// fork and exec: async-signal-safe calls only.
void defaultSignals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void execChild(const std::string& program, char* const* argv, char* const* envp,
                            const std::string& inPath, const std::string& outPath,
                            const std::string& errPath, pid_t parent) {
  // However the test ends (a CTest timeout, an interrupted run, SIGKILL),
  // what it started ends with it instead of outliving the run. The death
  // signal follows the thread that forked: every caller waits for, or
  // stops, its child before that thread ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the test has already gone
  defaultSignals();
  int in = ::open(inPath.c_str(), O_RDONLY);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0 || err < 0) ::_exit(127);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
  for (int fd : {in, out, err}) {
    if (fd > 2) ::close(fd);
  }
  ::execve(program.c_str(), argv, envp);
  ::_exit(127);
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& inPath,
            const std::string& outPath, const std::string& errPath,
            const std::vector<std::string>& extraEnv) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);
  std::string program = argv.front().find('/') == std::string::npos ? findProgram(argv.front())
                                                                      : argv.front();
  if (program.empty()) throw std::runtime_error("cannot start " + argv.front());

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv.front());
  if (pid == 0) execChild(program, argp.data(), envp.data(), inPath, outPath, errPath, parent);
  return pid;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& extraEnv,
                         std::chrono::milliseconds limit) {
  TempDir io;
  std::string inPath = io.write("stdin", input);
  std::string outPath = io.at("stdout");
  std::string errPath = io.at("stderr");
  pid_t pid = spawn(argv, inPath, outPath, errPath, extraEnv);

  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::string& logPath)
    : pid_(spawn(argv, "/dev/null", logPath, logPath, {})) {}

BackgroundProcess::~BackgroundProcess() {
  stop();
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundProcess::stop() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string findProgram(const std::string& program) {
  std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
  if (const char* env = std::getenv("PATH")) path = std::string(env) + ":" + path;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace scraper::testing
