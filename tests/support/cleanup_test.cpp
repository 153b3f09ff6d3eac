// A test process that is killed midway (a CTest timeout, an interrupted
// run) leaves neither its servers nor its temporary folder behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/emulation.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace scraper::testing {
namespace {

// Whether `pid` is a live process (not gone, not a zombie awaiting its reaper).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

template <typename Condition>
bool becomesTrue(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST(TestCleanup, AKilledTestLeavesNoServerAndNoFolder) {
  if (underEmulation()) {
    // The holder is a program of the target, which the kernel cannot start
    // without the emulator and its sysroot; how tests clean up is the same
    // on every machine and is checked by the native build.
    GTEST_SKIP() << "the holder cannot be started under " << kEmulator;
  }
  std::vector<std::string> holder{SCRAPER_CLEANUP_HOLDER};
  TempDir logs;
  std::string log = logs.at("holder.log");
  BackgroundProcess process(holder, log);
  std::string line;
  ASSERT_TRUE(becomesTrue([&] {
    line = readFile(log);
    return line.find('\n') != std::string::npos;
  })) << readFile(log);
  std::istringstream fields(line);
  std::string folder;
  fields >> folder;
  std::vector<pid_t> servers;
  for (pid_t pid; fields >> pid;) servers.push_back(pid);
  ASSERT_FALSE(servers.empty()) << line;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << line;
  for (pid_t pid : servers) ASSERT_TRUE(alive(pid)) << pid;

  // As CTest ends a test that runs past its time: no destructor runs.
  ::kill(process.pid(), SIGKILL);
  process.stop();

  for (pid_t pid : servers) {
    EXPECT_TRUE(becomesTrue([&] { return !alive(pid); })) << "process " << pid << " outlived its test";
  }
  std::string processFolder = std::filesystem::path(folder).parent_path().string();
  EXPECT_NE(std::filesystem::path(processFolder).filename().string().rfind("scraper-test-", 0),
            std::string::npos);
  EXPECT_TRUE(becomesTrue([&] { return !std::filesystem::exists(processFolder); }))
      << processFolder << " outlived its test";
}

}  // namespace
}  // namespace scraper::testing
