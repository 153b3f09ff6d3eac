# shellcheck shell=bash
# Servers on 127.0.0.1 for the shell tests, each started as a process of
# the test (never a system service), stopped by its pid, and killed by the
# kernel if the test's shell ends first (a runner's timeout, SIGKILL). Sourced.

# started_pids: every server started here, stopped by stop_servers.
started_pids=()

stop_servers() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  started_pids=()
}

# accepts PORT: something listens on 127.0.0.1:PORT.
accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_listening LOG COMMAND...: runs COMMAND in the background with
# @PORT@ in its arguments replaced by a free port, until one is taken where
# the server comes up (it may lose a race for the port to another process);
# sets listening_port. Fails after ten tries.
# shellcheck disable=SC2034  # read by the scripts that source this one
listening_port=""
start_listening() {
  local log="$1" pid candidate deadline
  shift
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 40000))
    accepts "$candidate" && continue
    setpriv --pdeathsig KILL -- "${@//@PORT@/$candidate}" >>"$log" 2>&1 &
    pid=$!
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && ! accepts "$candidate" && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null && accepts "$candidate"; then
      started_pids+=("$pid")
      # shellcheck disable=SC2034
      listening_port="$candidate"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "no server came up (log: $log):" >&2
  cat "$log" >&2
  return 1
}

# start_nginx DIR ROOT: nginx serving the files under ROOT on
# listening_port, its configuration, logs and temporary files in DIR.
start_nginx() {
  local dir="$1" root="$2" kind
  mkdir -p "$dir/tmp"
  {
    echo "daemon off; master_process off; worker_processes 1;"
    echo "pid $dir/nginx.pid; error_log $dir/error.log warn;"
    echo "events { worker_connections 64; }"
    echo "http {"
    echo "  access_log off; default_type text/html;"
    for kind in client_body proxy fastcgi uwsgi scgi; do
      echo "  ${kind}_temp_path $dir/tmp/$kind;"
    done
    echo "  server { listen 127.0.0.1:%PORT%; root $root; }"
    echo "}"
  } >"$dir/nginx.conf.in"
  local nginx
  nginx="$(PATH="$PATH:/usr/sbin:/sbin" command -v nginx)" || { echo "nginx is not installed" >&2; return 1; }
  # nginx reads its port from the file: one configuration per try.
  # shellcheck disable=SC2016  # the inner shell expands them
  start_listening "$dir/console.log" \
    sh -c 'sed "s/%PORT%/$1/" "$2/nginx.conf.in" >"$2/nginx.conf" && exec "$3" -p "$2/" -c "$2/nginx.conf" -e "$2/error.log"' \
    _ @PORT@ "$dir" "$nginx"
}
