// Replays every committed fuzz input of one target (fuzz/corpus/<target>/
// and fuzz/regressions/<target>/) through the target's own checks, in the
// ordinary build and the sanitizer build. Inputs run in child processes: a
// failed check aborts one, and in these builds a page nested past the
// call-depth limit ends it with the call-depth report and status 1, which
// is the program's contract and passes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs() {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(SCRAPER_FUZZ_DIR) / kind / SCRAPER_FUZZ_TARGET;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  return files;
}

// A run of inputs [begin, end) in one child process. Before each input the
// child writes its index to `progress`, so when an input ends the child the
// parent knows which one and goes on with the rest in a new child; standard
// error goes to a memory file.
struct Child {
  pid_t pid = -1;
  int err = -1;
  int progress = -1;
  std::size_t begin = 0;
  std::size_t end = 0;
};

Child start(const std::vector<fs::path>& files, std::size_t begin, std::size_t end) {
  Child child{-1, memfd_create("replay-stderr", 0), memfd_create("replay-progress", 0), begin, end};
  child.pid = fork();
  if (child.pid == 0) {
    dup2(child.err, 2);
    for (std::size_t i = begin; i < end; ++i) {
      if (pwrite(child.progress, &i, sizeof i, 0) != sizeof i) _exit(3);
      std::ifstream in(files[i], std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    _exit(0);
  }
  return child;
}

// Empty when the input that ended the child passed, else what went wrong.
std::string failure(const Child& child, int status) {
  std::string text(8192, '\0');
  ssize_t n = pread(child.err, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
      text.find("Error: call depth limit reached") != std::string::npos) {
    return {};
  }
  return "status " + std::to_string(status) + "\n" + text;
}

// One suite per target (FuzzPageCorpus, ...), so the names stay distinct.
TEST(SCRAPER_FUZZ_SUITE, EveryCommittedInputPassesTheTargetsChecks) {
  std::vector<fs::path> files = inputs();
  ASSERT_FALSE(files.empty()) << "no inputs for " SCRAPER_FUZZ_TARGET;
  const std::size_t parallel = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t batch = std::clamp<std::size_t>(files.size() / (4 * parallel), 1, 64);
  std::vector<Child> running;
  std::size_t next = 0;
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < parallel) {
      std::size_t end = std::min(files.size(), next + batch);
      running.push_back(start(files, next, end));
      next = end;
    }
    int status = 0;
    pid_t done = waitpid(-1, &status, 0);
    ASSERT_GT(done, 0);
    auto child = std::find_if(running.begin(), running.end(),
                              [done](const Child& c) { return c.pid == done; });
    ASSERT_NE(child, running.end());
    Child ended = *child;
    running.erase(child);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      std::size_t at = ended.begin;
      if (pread(ended.progress, &at, sizeof at, 0) != sizeof at) at = ended.begin;
      EXPECT_EQ(failure(ended, status), "") << files[at];
      if (at + 1 < ended.end) running.push_back(start(files, at + 1, ended.end));
    }
    close(ended.err);
    close(ended.progress);
  }
}

}  // namespace
