// nginx as a test peer: started on loopback ports with a generated
// configuration whose pid file, logs and temporary paths all lie in a test
// directory, stopped by its pid when the owner lets go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace scraper::testing {

class NginxServer {
 public:
  // The nginx binary, or empty when it is not installed.
  static std::string binary();

  // Starts one nginx (a single process, in the foreground) whose http block
  // holds `servers`, and waits until every one of `ports` accepts
  // connections on 127.0.0.1. `started()` tells whether it came up.
  NginxServer(const TempDir& dir, const std::string& servers, const std::vector<int>& ports);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool started() const { return started_; }
  // The server's process id, or -1 when it was not started.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // What went wrong, what nginx wrote to its logs, and its configuration,
  // for failure messages.
  std::string log() const;

 private:
  std::string dir_;
  std::unique_ptr<BackgroundProcess> process_;
  bool started_ = false;
  std::string problem_;
};

}  // namespace scraper::testing
