// Runs a command and writes its rusage to a file, for the end-to-end
// benchmark and the parser comparison:
//   rusage_exec [--thp-disable] REPORT PROGRAM [ARGS...]
// REPORT gets one line: "status S utime_us U stime_us T maxrss_kb M minflt F
// majflt J", where S is the exit status, or 128 + the signal number for a
// killed process. --thp-disable turns transparent huge pages off for the
// command (prctl PR_SET_THP_DISABLE, which the child keeps across exec),
// whatever the system setting and the command's madvise calls. The
// benchmark does not reap its tools itself because a child spawned from a
// large process inherits that process's resident-set high-water mark at exec;
// this helper is a few hundred kilobytes, so the peak it passes on is noise.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool thpDisable = argc > 1 && std::strcmp(argv[1], "--thp-disable") == 0;
  if (thpDisable) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fputs("usage: rusage_exec [--thp-disable] REPORT PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    if (thpDisable && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
      std::perror("prctl(PR_SET_THP_DISABLE)");
      _exit(127);
    }
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* report = std::fopen(argv[1], "w");
  if (!report) return 127;
  auto micros = [](const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
  };
  std::fprintf(report, "status %d utime_us %lld stime_us %lld maxrss_kb %ld minflt %ld majflt %ld\n",
               code, micros(usage.ru_utime), micros(usage.ru_stime), usage.ru_maxrss,
               usage.ru_minflt, usage.ru_majflt);
  std::fclose(report);
  return code;
}
