/*
 * Settles on one CA source by walking the candidate paths in order and stopping at the first
 * usable one. A bundle name needs only a stat; any other path is listed, and its sorted file names
 * decide between the whole directory and a single file. No certificate is opened or parsed here,
 * so a chosen source may still fail to load.
 */
#include "trust/ca_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace scraper {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a dangling link fails here and is left out.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The names of the regular files in `directory`, sorted; empty when it is
// not a readable directory.
std::vector<std::string> regularFileNames(std::string_view directory) {
  std::vector<std::string> names;
  std::string path(directory);
  // A null handle never reaches closedir, since unique_ptr skips its deleter then.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (isRegularFile(joinPath(directory, name))) names.emplace_back(name);
  }
  // readdir promises no order; fromDirectory relies on front() being the smallest name.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<CaSource> fromDirectory(std::string_view directory) {
  std::vector<std::string> names = regularFileNames(directory);
  if (names.empty()) return std::nullopt;
  // One "x.0" is enough; with only "x.1" and "y.pem", "x.1" alone is used.
  bool hashed = std::any_of(names.begin(), names.end(),
                            [](const std::string& name) { return endsWith(name, ".0"); });
  if (hashed) return CaSource{CaSourceKind::csDirectory, std::string(directory)};
  return CaSource{CaSourceKind::csFile, joinPath(directory, names.front())};
}

}  // namespace

std::optional<CaSource> chooseCaSource(std::span<const std::string_view> locations) {
  for (std::string_view location : locations) {
    if (endsWith(location, ".pem") || endsWith(location, ".crt")) {
      std::string path(location);
      if (isRegularFile(path)) return CaSource{CaSourceKind::csFile, std::move(path)};
      // A missing bundle is not retried as a directory.
      continue;
    }
    if (std::optional<CaSource> source = fromDirectory(location)) return source;
  }
  return std::nullopt;
}

}  // namespace scraper
