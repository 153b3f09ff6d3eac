#include "support/private_etc.h"

#include <unistd.h>

namespace scraper::testing {

namespace {

// Exit status of the set-up script when a mount fails.
constexpr int kSetUpFailed = 97;

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

const std::optional<std::vector<std::string>>& PrivateEtc::unshareCommand() {
  static const std::optional<std::vector<std::string>> command =
      []() -> std::optional<std::vector<std::string>> {
    std::vector<std::vector<std::string>> candidates = {{"unshare", "--mount"}};
    if (::geteuid() != 0)
      candidates.insert(candidates.begin(), {"unshare", "--map-root-user", "--mount"});
    for (const std::vector<std::string>& candidate : candidates) {
      std::vector<std::string> probe = candidate;
      probe.push_back("true");
      if (!findProgram("unshare").empty() && runProcess(probe).exitStatus == 0) return candidate;
    }
    return std::nullopt;
  }();
  return command;
}

PrivateEtc& PrivateEtc::place(std::string path, std::string sourceFile) {
  files_.emplace_back(std::move(path), std::move(sourceFile));
  return *this;
}

ProcessResult PrivateEtc::run(const std::vector<std::string>& argv, const std::string& input,
                              const std::vector<std::string>& extraEnv,
                              std::chrono::milliseconds limit) {
  TempDir dir;
  std::string layer = dir.makeDir("layer");
  std::string hostsPath = dir.write("hosts", hosts_);
  std::string fail = " || exit " + std::to_string(kSetUpFailed) + "\n";
  std::string script = "set -u\n";
  // The overlay's own layers live on a tmpfs mounted on our own directory,
  // whatever file system the temporary directory is on.
  script += "mount -t tmpfs tmpfs " + quoted(layer) + fail;
  script += "mkdir " + quoted(layer + "/upper") + " " + quoted(layer + "/work") + fail;
  script += "mount -t overlay overlay -o " +
            quoted("lowerdir=/etc,upperdir=" + layer + "/upper,workdir=" + layer + "/work") +
            " /etc" + fail;
  script += "mkdir -p /etc/ssl" + fail;
  script += "mount -t tmpfs tmpfs /etc/ssl" + fail;
  script += "if [ -d /etc/pki ]; then mount -t tmpfs tmpfs /etc/pki" + fail + "fi\n";
  for (const char* other : {"/usr/share/ssl", "/data", "/system"}) {
    script +=
        "if [ -d " + std::string(other) + " ]; then mount -t tmpfs tmpfs " + other + fail + "fi\n";
  }
  script += "cat " + quoted(hostsPath) + " > /etc/hosts" + fail;
  for (const auto& [path, source] : files_) {
    script += "mkdir -p \"$(dirname " + quoted(path) + ")\"" + fail;
    script += "cp " + quoted(source) + " " + quoted(path) + fail;
  }
  script += "exec \"$@\"\n";
  std::string scriptPath = dir.write("enter.sh", script);

  std::vector<std::string> command = *unshareCommand();
  command.insert(command.end(), {"/bin/sh", scriptPath});
  command.insert(command.end(), argv.begin(), argv.end());
  ProcessResult result = runProcess(command, input, extraEnv, limit);
  setUpFailed_ = result.exitStatus == kSetUpFailed;
  return result;
}

}  // namespace scraper::testing
