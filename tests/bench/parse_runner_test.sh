#!/usr/bin/env bash
# The reader's parse runner on two tiny pages: the report names every pass,
# counts the input and the nodes of both trees, and bad command lines fail
# with their statuses.
#   parse_runner_test.sh RUNNER...   (the runner's command: an emulator may lead)
set -euo pipefail
runner=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '<ul><li>a<li>b</ul>' >"$work/list.html"   # ul, li, a, li, b
printf '<p>x</p>\n' >"$work/para.html"            # document, p, x, the line feed
"${runner[@]}" --passes 3 "$work/list.html" "$work/para.html" >"$work/report"

field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$work/report"; }
[ "$(field parser)" = reader ] || fail "parser: $(field parser)"
[ "$(field files)" = 2 ] || fail "files: $(field files)"
[ "$(field bytes)" = 28 ] || fail "bytes: $(field bytes)"
[ "$(field nodes)" = 9 ] || fail "nodes: $(field nodes)"
read -r -a passes <<<"$(field pass_ns)"
[ "${#passes[@]}" = 3 ] || fail "pass_ns: ${passes[*]}"
for ns in "${passes[@]}"; do [[ "$ns" =~ ^[1-9][0-9]*$ ]] || fail "pass time $ns"; done
for key in first_user_us first_sys_us first_minflt first_majflt; do
  [[ "$(field "$key")" =~ ^[0-9]+$ ]] || fail "$key: $(field "$key")"
done
[ "$(field rss_after_kb)" -ge "$(field rss_before_kb)" ] || fail "resident memory shrank"
[[ "$(field first_maxrss_kb)" =~ ^[1-9][0-9]*$ ]] || fail "first_maxrss_kb: $(field first_maxrss_kb)"

status=0; "${runner[@]}" --passes 0 "$work/list.html" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "--passes 0 exited $status"
status=0; "${runner[@]}" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "no files exited $status"
status=0; "${runner[@]}" "$work/missing.html" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "a missing file exited $status"
echo "parse runner: ok"
