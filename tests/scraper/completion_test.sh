#!/usr/bin/env bash
# The bash completion: it offers exactly the options that --help lists,
# files and - after -p (also as --page=), and descriptors after -e.
#   completion_test.sh COMPLETION_FILE PROGRAM
set -euo pipefail
export LC_ALL=C
# shellcheck source=/dev/null
source "$1"
program="$2"
failures=0
# offers EXPECTED WORD...: the completion of the last WORD of "scraper WORD..."
offers() {
  local expected="$1" got
  shift
  COMP_WORDS=(scraper "$@")
  COMP_CWORD=$#
  _scraper
  got="$( ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: scraper $* <TAB>: got '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

# The options in the help's option list: "  -e, --extract ...", "  --values".
options="$("$program" --help | grep -oE '^ +(-[a-z], )?--?[a-z-]+|   --[a-z-]+ ' |
  grep -oE -- '--?[a-z-]+' | sort -u | tr '\n' ' ')"
[ -n "$options" ] || { echo "FAIL: no options found in --help" >&2; exit 1; }
offers "$options" -

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
touch "$dir/page one.html" "$dir/page2.html" "$dir/other.txt"
cd "$dir"
offers "- other.txt page one.html page2.html " -p ""
offers "page one.html page2.html " -p pa
offers "page one.html page2.html " --page = pa
offers "div/a@href " -e div
offers "" notanoption

[ "$failures" = 0 ] || exit 1
echo "completion: all checks passed"
