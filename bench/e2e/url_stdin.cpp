// Runs a program with one line on its standard input, for the many-pages
// benchmark, where xargs hands over each address as the last argument:
//   url_stdin PROGRAM [ARGS...] LINE
// LINE and a line feed go into a pipe that becomes the program's standard
// input (the write end is closed before the exec), and the program replaces
// this process.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: url_stdin PROGRAM [ARGS...] LINE\n", stderr);
    return 2;
  }
  std::string line = argv[argc - 1];
  line += '\n';
  int ends[2];
  // A pipe holds at least 4096 bytes, so an address line is written whole
  // before any reader exists.
  if (line.size() > 4096 || pipe(ends) != 0) return 127;
  if (write(ends[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 127;
  close(ends[1]);
  if (dup2(ends[0], 0) < 0) return 127;
  close(ends[0]);
  argv[argc - 1] = nullptr;
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
