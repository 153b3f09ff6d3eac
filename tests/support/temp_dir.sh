# shellcheck shell=bash
# Temporary folders for the shell tests that go with the test however it
# ends. Sourced.

# make_temp_dir NAME: sets NAME to a new scraper-test-* folder. The folder is
# removed once this shell and the processes it started have ended, however
# they end: the script's EXIT trap may remove it first, and after SIGKILL
# (when no trap runs) a watcher does, which reads the end of a pipe that only
# they hold. The watcher is an orphan in a session of its own, so neither
# Ctrl-C nor a runner that kills the test's process tree reaches it.
make_temp_dir() {
  local dir
  dir="$(mktemp -d "${TMPDIR:-/tmp}/scraper-test-XXXXXX")"
  # shellcheck disable=SC2016  # the watcher's shell expands $1
  exec {temp_dir_watch}> >( (trap '' INT TERM HUP
    setsid sh -c 'cat >/dev/null; exec rm -rf -- "$1"' _ "$dir" <&0 >/dev/null 2>&1 &) )
  printf -v "$1" '%s' "$dir"
}
