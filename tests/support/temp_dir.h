// A private temporary directory, removed with everything in it when the
// owner lets go. Tests make every file they need inside one. The
// directories of one test process lie in one scraper-test-* folder that a
// watcher process removes once the test process has ended, however it ends
// (a CTest timeout or an interrupted run included).
#pragma once

#include <string>
#include <string_view>

namespace scraper::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The absolute path of `relative` inside the directory.
  std::string at(std::string_view relative) const;
  // Writes `content` to `relative`, making the directories above it.
  std::string write(std::string_view relative, std::string_view content) const;
  // Makes the directory `relative` and those above it.
  std::string makeDir(std::string_view relative) const;

 private:
  std::string path_;
};

// The whole content of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace scraper::testing
