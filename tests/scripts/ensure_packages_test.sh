#!/usr/bin/env bash
# Drives scripts/ensure-packages against fake dpkg-query, apt-get and sudo,
# with apt's lock files moved into a temporary directory (APT_CONFIG): what
# counts as installed, what it installs, and how it waits for a held lock.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/dpkg" "$work/lists" "$work/archives"
touch "$work/dpkg/lock-frontend" "$work/dpkg/lock" "$work/lists/lock" "$work/archives/lock"
cat >"$work/apt.conf" <<CONF
Dir::State::status "$work/dpkg/status";
Dir::State::Lists "$work/lists/";
Dir::Cache::Archives "$work/archives/";
CONF
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
for name in $FAKE_INSTALLED; do
  if [ "$name" = "${!#}" ]; then echo -n "install ok installed"; exit 0; fi
done
exit 1
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# hold FILE SECONDS: holds FILE's lock from one background process (pid in
# $holder) that keeps the locked file open and waits inside bash itself, so
# that ending it frees the lock.
hold() {
  # shellcheck disable=SC2016
  bash -c 'exec 9>>"$1"; flock 9; read -r -t "$2" <> <(:) || true' hold "$1" "$2" \
    </dev/null >/dev/null 2>&1 &
  holder=$!
  sleep 0.5
}

# run INSTALLED WAIT ARGS...: runs the script; sets out, rc and log.
run() {
  local installed="$1" wait="$2"; shift 2
  : >"$work/log"
  rc=0
  out="$(PATH="$work/bin:$PATH" APT_CONFIG="$work/apt.conf" FAKE_INSTALLED="$installed" \
    FAKE_LOG="$work/log" SCRAPER_PACKAGE_LOCK_WAIT="$wait" "$script" "$@" 2>&1)" || rc=$?
  log="$(cat "$work/log")"
}

# Nothing missing: silent, apt-get never runs. Any nginx flavour meets a
# request for another.
for flavour in nginx nginx-core nginx-light nginx-full nginx-extras; do
  run "g++ $flavour" 5 g++ nginx-light
  [ "$rc" -eq 0 ] && [ -z "$out" ] && [ -z "$log" ] || fail "$flavour installed: rc=$rc out=$out log=$log"
done
run "g++" 5 g++ nginx
[ "$rc" -eq 0 ] && grep -q -- "install .* nginx$" <<<"$log" || fail "no nginx at all: $log"

# Only what is missing is installed, after one update.
run "b d" 5 a b c d
# apt-get itself waits for dpkg's lock until the deadline, whatever is left of it.
[ "$rc" -eq 0 ] && grep -Eqx "apt-get -o DPkg::Lock::Timeout=[1-5] update -qq" <(head -n1 <<<"$log") \
  || fail "update: $log"
grep -q -- "install -y -qq --no-install-recommends a c$" <<<"$log" || fail "install a c: $log"
grep -q "Installing Debian packages: a c" <<<"$out" || fail "message: $out"

# --update-lists reads the lists even when nothing is missing, and installs nothing.
run "a" 5 --update-lists a
[ "$rc" -eq 0 ] && grep -q "update -qq" <<<"$log" && ! grep -q "install" <<<"$log" \
  || fail "--update-lists: rc=$rc log=$log"

# A lock held for a few seconds: the script says it waits, then installs.
for lock in dpkg/lock-frontend lists/lock; do
  hold "$work/$lock" 4
  start=$SECONDS
  run "" 60 a
  wait "$holder" || true
  holder=""
  [ "$rc" -eq 0 ] || fail "$lock: rc=$rc $out"
  grep -q "Waiting for process [0-9]* (.*) to release the package lock $work/$lock" <<<"$out" \
    || fail "$lock: no waiting message: $out"
  [ $((SECONDS - start)) -ge 2 ] || fail "$lock: did not wait"
  grep -q "install .* a$" <<<"$log" || fail "$lock: not installed after the wait: $log"
done

# A lock held past the limit: a clear failure, nothing run.
hold "$work/dpkg/lock" 30
run "" 2 a
kill "$holder"; wait "$holder" 2>/dev/null || true
holder=""
[ "$rc" -eq 1 ] || fail "held past the limit: rc=$rc"
grep -q "still held by process [0-9]* (.*) after 2 s" <<<"$out" || fail "limit message: $out"
[ -z "$log" ] || fail "apt-get ran while the lock was held: $log"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "ensure-packages: all cases passed"
