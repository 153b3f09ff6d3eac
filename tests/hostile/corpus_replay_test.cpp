// Replays every committed fuzz input of one target (fuzz/corpus/<target>/
// and fuzz/regressions/<target>/) through the target's own checks, in the
// ordinary build and the sanitizer build. Each input runs in a child
// process: a failed check aborts it, and in these builds a page nested past
// the call-depth limit ends it with the call-depth report and status 1,
// which is the program's contract and passes.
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

// One input running in a child process; its standard error goes to a
// memory file.
struct Child {
  pid_t pid = -1;
  int err = -1;
  fs::path file;
};

Child start(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Child child{-1, memfd_create("replay-stderr", 0), file};
  child.pid = fork();
  if (child.pid == 0) {
    dup2(child.err, 2);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    _exit(0);
  }
  return child;
}

// Empty when the child passed, else what went wrong.
std::string finish(const Child& child, int status) {
  std::string text(8192, '\0');
  ssize_t n = pread(child.err, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  close(child.err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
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
  std::vector<Child> running;
  std::size_t next = 0;
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < parallel) running.push_back(start(files[next++]));
    int status = 0;
    pid_t done = waitpid(-1, &status, 0);
    ASSERT_GT(done, 0);
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid != done) continue;
      EXPECT_EQ(finish(running[i], status), "") << running[i].file;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

}  // namespace
