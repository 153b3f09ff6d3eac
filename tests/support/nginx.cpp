#include "support/nginx.h"

#include <chrono>
#include <thread>

namespace scraper::testing {

std::string NginxServer::binary() {
  return findProgram("nginx");
}

NginxServer::NginxServer(const TempDir& dir, const std::string& servers,
                         const std::vector<int>& ports)
    : dir_(dir.makeDir("nginx")) {
  dir.makeDir("nginx/tmp");
  std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  conf += "pid " + dir_ + "/nginx.pid;\n";
  conf += "error_log " + dir_ + "/error.log warn;\n";
  conf += "events { worker_connections 64; }\n";
  conf += "http {\n  access_log off;\n  default_type text/html;\n";
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += "  " + std::string(kind) + "_temp_path " + dir_ + "/tmp/" + kind + ";\n";
  }
  conf += servers;
  conf += "}\n";
  std::string confPath = dir.write("nginx/nginx.conf", conf);

  std::string nginx = binary();
  if (nginx.empty()) return;
  process_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{nginx, "-p", dir_ + "/", "-c", confPath, "-e", dir_ + "/error.log"},
      dir_ + "/console.log");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t ready = 0;
  while (ready < ports.size() && process_->running() &&
         std::chrono::steady_clock::now() < deadline) {
    if (acceptsConnections(ports[ready])) {
      ++ready;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  started_ = ready == ports.size() && process_->running();
  if (!started_ && ready < ports.size()) {
    problem_ = "port " + std::to_string(ports[ready]) + " never accepted a connection\n";
  }
}

NginxServer::~NginxServer() {
  if (process_) process_->stop();
}

std::string NginxServer::log() const {
  return problem_ + readFile(dir_ + "/error.log") + readFile(dir_ + "/console.log") +
         "configuration:\n" + readFile(dir_ + "/nginx.conf");
}

}  // namespace scraper::testing
