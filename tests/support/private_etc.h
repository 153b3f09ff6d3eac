// Runs a program in a private mount namespace with a /etc of the test's
// making: an overlay of the real /etc whose changes land in a temporary
// directory, an empty tmpfs over /etc/ssl (and over the other CA locations
// that exist on this machine), a generated hosts file and the files the
// test places. Nothing on the machine's own file system changes; every path
// is made inside what the namespace mounted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace scraper::testing {

class PrivateEtc {
 public:
  // The command that enters a private mount namespace here ("unshare
  // --mount", or with --map-root-user when not root), or nothing when
  // neither works.
  static const std::optional<std::vector<std::string>>& unshareCommand();

  explicit PrivateEtc(std::string hosts) : hosts_(std::move(hosts)) {}

  // Puts a copy of `sourceFile` at `path` (under /etc) inside the namespace.
  PrivateEtc& place(std::string path, std::string sourceFile);

  // Runs `argv` inside the namespace. When the namespace cannot be set up,
  // `setUpFailed` is set and the result tells why.
  ProcessResult run(const std::vector<std::string>& argv, const std::string& input,
                    const std::vector<std::string>& extraEnv = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool setUpFailed() const { return setUpFailed_; }

 private:
  std::string hosts_;
  std::vector<std::pair<std::string, std::string>> files_;
  bool setUpFailed_ = false;
};

}  // namespace scraper::testing
