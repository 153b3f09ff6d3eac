#!/usr/bin/env bash
# Drives scripts/ensure-packages against fake dpkg-query, apt-get and sudo,
# with apt's lock files moved into a temporary directory (APT_CONFIG): what
# counts as installed, what it installs, and how it waits for a held lock.
#
# With "overlay" as second argument the lock files lie on an overlay file
# system, as in a container: they are made in the lower layer, so that
# taking a lock copies them up. The overlay is mounted in a mount namespace
# of the test's own, which goes away with it; where that is not allowed the
# test says why and ends with status 77 (skipped).
set -euo pipefail
script="$1"
mode="${2:-plain}"
skip() { echo "SKIP: $*" >&2; exit 77; }

if [ "$mode" = overlay ] && [ -z "${ENSURE_PACKAGES_TEST_NAMESPACE:-}" ]; then
  reason="$(unshare --mount --propagation private true 2>&1)" \
    || skip "no mount namespace for the overlay: ${reason:-unshare failed}"
  ENSURE_PACKAGES_TEST_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

# shellcheck source=tests/support/temp_dir.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/temp_dir.sh"
make_temp_dir work
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
  [ "$mode" = overlay ] && umount "$work/merged" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The directories of apt's state: plain ones, or the merged view of an overlay.
state="$work"
if [ "$mode" = overlay ]; then
  mkdir -p "$work/lower" "$work/upper" "$work/overlay-work" "$work/merged"
  state="$work/lower"
fi
mkdir -p "$work/bin" "$state/dpkg" "$state/lists" "$state/archives"
touch "$state/dpkg/lock-frontend" "$state/dpkg/lock" "$state/lists/lock" "$state/archives/lock"
if [ "$mode" = overlay ]; then
  reason="$(mount -t overlay overlay \
    -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/merged" 2>&1)" \
    || skip "cannot mount an overlay: ${reason:-mount failed}"
  state="$work/merged"
  [ "$(stat -f -c %T "$state")" = overlayfs ] || skip "the mount is not an overlay: $(stat -f -c %T "$state")"
fi
cat >"$work/apt.conf" <<CONF
Dir::State::status "$state/dpkg/status";
Dir::State::Lists "$state/lists/";
Dir::Cache::Archives "$state/archives/";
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

# hold KIND FILE SECONDS: holds FILE's lock from one background process (pid
# in $holder) that keeps the locked file open, so that ending it frees the
# lock. KIND "fcntl" takes a POSIX record lock, as apt and dpkg do (perl,
# which every Debian system has; the struct flock of x86-64 and other 64-bit
# Linux); "flock" takes the lock with flock(1) on a descriptor of the
# waiting bash, so that the process listed as the locker is gone.
hold() {
  local kind="$1" file="$2" seconds="$3"
  if [ "$kind" = fcntl ]; then
    # shellcheck disable=SC2016
    perl -e 'use Fcntl; open(my $fh, ">>", $ARGV[0]) or die "$!";
      my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl($fh, F_SETLKW, $lock) or die "lock: $!";
      sleep $ARGV[1];' "$file" "$seconds" </dev/null >/dev/null 2>&1 &
  else
    # shellcheck disable=SC2016
    bash -c 'exec 9>>"$1"; flock 9; read -r -t "$2" <> <(:) || true' hold "$file" "$seconds" \
      </dev/null >/dev/null 2>&1 &
  fi
  holder=$!
  sleep 0.5
  grep -q "^lock:" /proc/"$holder"/fdinfo/* 2>/dev/null || fail "$kind lock on $file not taken"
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

# A lock held for a few seconds: the script names the holder, waits, then
# installs.
for held in "fcntl dpkg/lock-frontend" "flock lists/lock" "fcntl archives/lock"; do
  kind="${held% *}" lock="${held#* }"
  hold "$kind" "$state/$lock" 3
  start=$SECONDS
  run "" 60 a
  pid="$holder"
  wait "$holder" || true
  holder=""
  [ "$rc" -eq 0 ] || fail "$held: rc=$rc $out"
  grep -q "Waiting for process $pid (.*) to release the package lock $state/$lock" <<<"$out" \
    || fail "$held: no waiting message naming process $pid: $out"
  [ $((SECONDS - start)) -ge 2 ] || fail "$held: did not wait"
  grep -q "install .* a$" <<<"$log" || fail "$held: not installed after the wait: $log"
done

# A lock held past the limit: a clear failure, nothing run.
hold fcntl "$state/dpkg/lock" 30
run "" 2 a
kill "$holder"; wait "$holder" 2>/dev/null || true
holder=""
[ "$rc" -eq 1 ] || fail "held past the limit: rc=$rc"
grep -q "still held by process [0-9]* (perl) after 2 s" <<<"$out" || fail "limit message: $out"
[ -z "$log" ] || fail "apt-get ran while the lock was held: $log"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "ensure-packages ($mode): all cases passed"
