#!/usr/bin/env bash
# Writes about 64 MB of Debian's python3-doc HTML, concatenated in sorted
# path order (repeated if needed), to the file given as $1 (default
# python-docs.html), the same bytes that parse_bench reads.
set -euo pipefail
out="${1:-python-docs.html}"
root=/usr/share/doc/python3-doc/html
size=$((64 * 1024 * 1024))
"$(dirname "${BASH_SOURCE[0]}")/../scripts/ensure-packages" python3-doc
: >"$out"
# The documentation directory is a symbolic link on Debian.
mapfile -d '' files < <(find -L "$root" -type f -name '*.html' -print0 | LC_ALL=C sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no HTML files under $root" >&2
  exit 1
fi
while [ "$(stat -c %s "$out")" -lt "$size" ]; do
  for f in "${files[@]}"; do
    cat "$f" >>"$out"
    [ "$(stat -c %s "$out")" -lt "$size" ] || break
  done
done
