// Stands for a test that is killed midway: makes a temporary directory,
// starts nginx on loopback (when it is installed) and a second background
// process, prints the directory and the pids as "dir pid..." on one line,
// then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/loopback.h"
#include "support/nginx.h"
#include "support/process.h"
#include "support/temp_dir.h"

int main() {
  using namespace scraper::testing;
  TempDir dir;
  BackgroundProcess sleeper({"sleep", "600"}, dir.at("sleep.log"));
  std::string line = dir.path() + " " + std::to_string(sleeper.pid());
  std::unique_ptr<NginxServer> nginx;
  if (!NginxServer::binary().empty()) {
    int port = freeLoopbackPorts(1).front();
    nginx = std::make_unique<NginxServer>(
        dir, "server { listen 127.0.0.1:" + std::to_string(port) + "; }\n", std::vector<int>{port});
    if (nginx->started()) line += " " + std::to_string(nginx->pid());
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
