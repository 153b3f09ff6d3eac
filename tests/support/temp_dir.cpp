#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace scraper::testing {

namespace {

// The test process's own folder, and the watcher that removes it: a shell
// whose standard input is a pipe that only this process holds open, so
// that it reads the end of input once the process has ended, by exit or by
// a signal, and then removes the folder.
class ProcessFolder {
 public:
  ProcessFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "scraper-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the folder still goes at a normal exit
    const char* script = "cat >/dev/null; exec rm -rf -- \"$1\"";
    // Started as an orphan in a session of its own, so that neither Ctrl-C
    // nor a runner that kills the test's whole process tree reaches it.
    pid_t starter = ::fork();
    if (starter == 0) {
      if (::fork() != 0) ::_exit(0);
      ::setsid();
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      if (::dup2(ends[0], 0) < 0) ::_exit(1);
      ::syscall(SYS_close_range, 3U, ~0U, 0U);  // no socket or file of the test stays open
      char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                            const_cast<char*>(script), const_cast<char*>("sh"), path_.data(),
                            nullptr};
      ::execve("/bin/sh", argv, environ);
      ::_exit(1);
    }
    ::close(ends[0]);
    if (starter > 0) {
      ::waitpid(starter, nullptr, 0);
      writeEnd_ = ends[1];
    } else {
      ::close(ends[1]);
    }
  }
  ~ProcessFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int writeEnd_ = -1;  // closed by the end of the process, never before
};

const ProcessFolder& processFolder() {
  static const ProcessFolder folder;
  return folder;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = processFolder().path() + "/dir-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::at(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  std::string path = at(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TempDir::makeDir(std::string_view relative) const {
  std::string path = at(relative);
  std::filesystem::create_directories(path);
  return path;
}

// A missing file and an empty one both give an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace scraper::testing
