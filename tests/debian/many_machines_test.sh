#!/usr/bin/env bash
# The README's recipe for many machines, run as it is written: two sshd on
# loopback ports act as two hosts, each with its own host key and authorised
# key in a temporary directory (the machine's ssh configuration is not read
# or changed); nginx serves 200 pages on loopback; the command from the
# README spreads them over both hosts. Every page's output must be byte for
# byte that of a local run, and the joblog must show 200 runs with status 0
# over both hosts. One page is missing at first: the rerun with
# --resume-failed must run that page alone.
#
#   tests/debian/many_machines_test.sh ROOT BINDIR
#
# BINDIR holds the installed scraper (/usr/bin after dpkg -i, or an unpacked
# package's); the hosts' sessions find it on their PATH.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$1" bindir="$2"
# shellcheck source=tests/support/loopback.sh
source "$here/../support/loopback.sh"
pages=200 missing_page=57

# shellcheck source=tests/support/temp_dir.sh
source "$here/../support/temp_dir.sh"
make_temp_dir work
made_privsep=""
cleanup() {
  stop_servers
  [ -z "$made_privsep" ] || rmdir /run/sshd 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in parallel ssh ssh-keygen /usr/sbin/sshd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# The recipe, from the README.
recipe="$(sed -n '/<!-- many-machines-begin -->/,/<!-- many-machines-end -->/p' "$root/README.md" |
  sed '/^```/d; /^<!--/d')"
[[ "$recipe" == *parallel* ]] || { echo "no many-machines recipe in README.md" >&2; exit 1; }

# The pages: links in divs of different depths, attributes, references,
# bytes from 0x80 up. Page $missing_page is served only after the first run.
mkdir -p "$work/site"
for ((i = 1; i <= pages; i++)); do
  {
    printf '<!DOCTYPE html><title>page %d</title><body>\n' "$i"
    for ((j = 0; j < i % 7 + 1; j++)); do
      printf '<div class="c%d"><a href="/p%d/%d?q=%d&amp;r" id=x%d>link %d &lt;%d&gt; \xc3\xa9</a>' "$j" "$i" "$j" "$i" "$j" "$j" "$i"
      ((j % 2)) && printf '<div><p><a name="n%d">inner</a></p></div>' "$j"
      printf '</div>\n'
    done
    printf '<a href="/outside">outside</a></body>\n'
  } >"$work/site/$i.html"
done
mv "$work/site/$missing_page.html" "$work/missing.html"
start_nginx "$work/nginx" "$work/site"
web_port="$listening_port"
for ((i = 1; i <= pages; i++)); do echo "http://127.0.0.1:$web_port/$i.html"; done >"$work/urls.txt"

# Two hosts: sshd on 127.0.0.1, each with its own host key and its own
# authorized_keys holding the one client key. As root sshd wants its
# privilege separation directory, made here if missing and removed after.
user="$(id -un)"
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd
  made_privsep=yes
fi
ssh-keygen -q -t ed25519 -N '' -C client -f "$work/client_key"
: >"$work/known_hosts"
{
  echo "Host *"
  echo "  HostName 127.0.0.1"
  echo "  User $user"
  echo "  IdentityFile $work/client_key"
  echo "  IdentitiesOnly yes"
  echo "  UserKnownHostsFile $work/known_hosts"
  echo "  GlobalKnownHostsFile /dev/null"
  echo "  StrictHostKeyChecking yes"
  echo "  BatchMode yes"
  echo "  ControlMaster no"
  echo "  LogLevel ERROR"
} >"$work/ssh_config.common"
hosts=(host-a host-b)
: >"$work/hosts.txt"
for host in "${hosts[@]}"; do
  dir="$work/$host"
  mkdir -m 0700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -C "$host" -f "$dir/host_key"
  cp "$work/client_key.pub" "$dir/authorized_keys"
  {
    echo "ListenAddress 127.0.0.1"
    echo "Port %PORT%"
    echo "HostKey $dir/host_key"
    echo "PidFile none"
    echo "AuthorizedKeysFile $dir/authorized_keys"
    echo "AllowUsers $user"
    echo "PubkeyAuthentication yes"
    echo "PasswordAuthentication no"
    echo "KbdInteractiveAuthentication no"
    echo "UsePAM no"
    # The keys lie in a temporary directory below the world-writable /tmp.
    echo "StrictModes no"
    echo "PermitRootLogin prohibit-password"
    echo "SetEnv PATH=$bindir:/usr/local/bin:/usr/bin:/bin"
    echo "LogLevel ERROR"
  } >"$dir/sshd_config.in"
  # shellcheck disable=SC2016  # the inner shell expands them
  start_listening "$dir/sshd.log" sh -c \
    'sed "s/%PORT%/$1/" "$2/sshd_config.in" >"$2/sshd_config" && exec /usr/sbin/sshd -D -e -f "$2/sshd_config"' \
    _ @PORT@ "$dir"
  echo "$host $(cut -d' ' -f1,2 "$dir/host_key.pub")" >>"$work/known_hosts"
  { echo "Host $host"; echo "  Port $listening_port"; echo "  HostKeyAlias $host"; } >>"$work/ssh_config"
  echo "4/$host" >>"$work/hosts.txt"
done
cat "$work/ssh_config.common" >>"$work/ssh_config"

# The reference: each page read locally by the same program.
mkdir -p "$work/local"
cp "$work/missing.html" "$work/site/$missing_page.html"
n=0
while IFS= read -r url; do
  n=$((n + 1))
  echo "$url" | timeout 60 "$bindir/scraper" >"$work/local/$n" 2>"$work/local/$n.err" ||
    fail "local run of $url failed: $(cat "$work/local/$n.err")"
done <"$work/urls.txt"
rm "$work/site/$missing_page.html"

# The recipe, twice: the first run loses the missing page, the second
# (the same command) runs that page alone. The hosts are plain names, as
# --resume-failed wants them in the joblog; ssh reaches them through the
# private configuration that PARALLEL_SSH names.
run_recipe() {
  (cd "$work/run" && PARALLEL_HOME="$work/parallel-home" PARALLEL_SSH="ssh -F $work/ssh_config" \
    bash -c "$recipe") >"$work/run.log" 2>&1
}
mkdir -p "$work/run" "$work/parallel-home"
cp "$work/urls.txt" "$work/hosts.txt" "$work/run/"
status=0
run_recipe || status=$?
[ "$status" = 1 ] || { fail "first run: parallel's status $status, not 1 (one page failed)"; cat "$work/run.log" >&2; }
first_runs="$(($(wc -l <"$work/run/out/jobs.log") - 1))"
[ "$first_runs" = "$pages" ] || fail "first run: $first_runs runs in the joblog"
cp "$work/missing.html" "$work/site/$missing_page.html"
status=0
run_recipe || status=$?
[ "$status" = 0 ] || { fail "rerun: parallel's status $status"; cat "$work/run.log" >&2; }

# The joblog: the failed page once more, and then every page's last run has
# status 0, spread over both hosts.
log="$work/run/out/jobs.log"
awk -F'\t' -v pages="$pages" -v missing="$missing_page" '
  NR == 1 { next }
  { runs[$1]++; last[$1] = $7 " " $8; host[$1] = $2; total++ }
  END {
    if (total != pages + 1) { print "runs in the joblog: " total ", not " pages + 1; bad = 1 }
    if (runs[missing] != 2) { print "page " missing " ran " runs[missing] " times, not twice"; bad = 1 }
    for (seq = 1; seq <= pages; seq++) {
      if (last[seq] != "0 0") { print "page " seq ": exit and signal " last[seq]; bad = 1 }
      count[host[seq]]++
    }
    for (h in count) print "host " h ": " count[h] " pages" > "/dev/stderr"
    exit bad
  }' "$log" || fail "joblog $(cat "$log")"
for host in "${hosts[@]}"; do
  share="$(awk -F'\t' -v h="$host" 'NR > 1 && $2 == h && $7 == 0' "$log" | wc -l)"
  [ "$share" -ge $((pages / 10)) ] || fail "$host ran $share pages: not spread over both hosts"
done

# Every page's output is byte for byte the local run's; no failure report.
# Standard error also holds what the remote login shell's start-up files
# write (on this kind of machine root's ~/.bashrc may run a tool that
# complains when many sessions start at once); only the program's own
# report lines count.
report='^(Error: |Traceback \(most recent call last\)$|No stack traceback available$|SIG[A-Z]+: |out of memory$)'
shell_noise=0
for ((i = 1; i <= pages; i++)); do
  cmp -s "$work/local/$i" "$work/run/out/$i" || fail "page $i differs from the local run"
  if grep -Eq "$report" "$work/run/out/$i.err"; then
    fail "page $i reported: $(cat "$work/run/out/$i.err")"
  elif [ -s "$work/run/out/$i.err" ]; then
    shell_noise=$((shell_noise + 1))
  fi
done
[ "$shell_noise" = 0 ] ||
  echo "note: the remote shell wrote to standard error for $shell_noise pages (not the program's)" >&2
grep -q 'found key: href' "$work/run/out/1" || fail "page 1 printed no link"

[ "$failures" = 0 ] || { echo "$failures many-machines checks failed" >&2; exit 1; }
echo "many machines: $pages pages over ${#hosts[@]} hosts as the local runs" >&2
