/*
 * Gives a test its own directory under the system's temporary path and maps relative names into
 * it. The constructor makes the directory, the writers build on at(), and the destructor deletes
 * the whole tree, so returned paths are good only while the TempDir lives.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace scraper::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in this buffer, so afterwards the pattern holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "scraper-test-XXXXXX").string();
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
