#!/usr/bin/env bash
# A shell test killed midway (SIGKILL: no EXIT trap runs) leaves neither its
# nginx nor its temporary folder behind.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# The holder stands for a test: a folder, nginx serving it, then a wait.
bash -c '
  set -euo pipefail
  source "$1/../support/loopback.sh"
  source "$1/../support/temp_dir.sh"
  make_temp_dir work
  mkdir -p "$work/site"
  echo page >"$work/site/index.html"
  pid=""
  if PATH="$PATH:/usr/sbin:/sbin" command -v nginx >/dev/null; then
    start_nginx "$work/nginx" "$work/site" >/dev/null 2>&1
    pid="${started_pids[0]}"
  fi
  echo "$work $pid" >"$2"
  exec sleep 600' _ "$here" "$out" &
holder=$!
for _ in $(seq 200); do [ -s "$out" ] && break; sleep 0.05; done
read -r folder server <"$out" || { echo "FAIL: the holder did not start"; kill -9 "$holder"; exit 1; }
[ -d "$folder" ] || { echo "FAIL: no folder $folder"; exit 1; }

kill -9 "$holder"
wait "$holder" 2>/dev/null || true

gone() {  # gone PID: no such process, or only its zombie
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ "$state" == Z* ]]
}
failures=0
for _ in $(seq 200); do
  [ ! -e "$folder" ] && { [ -z "$server" ] || gone "$server"; } && break
  sleep 0.05
done
[ ! -e "$folder" ] || { echo "FAIL: $folder outlived its test"; failures=1; }
if [ -n "$server" ] && ! gone "$server"; then
  echo "FAIL: nginx $server outlived its test"; kill "$server"; failures=1
fi
[ -n "$server" ] || echo "nginx is not installed: only the folder was checked"
exit "$failures"
