#!/usr/bin/env bash
# Writes about 64 MB of Debian's python3-doc HTML, concatenated in sorted
# path order (repeated if needed), to the file given as $1 (default
# python-docs.html), the same bytes that parse_bench reads.
set -euo pipefail
out="${1:-python-docs.html}"
root=/usr/share/doc/python3-doc/html
size=$((64 * 1024 * 1024))
if [ ! -d "$root" ]; then
  apt-get install -y python3-doc >/dev/null
fi
: >"$out"
mapfile -d '' files < <(find "$root" -type f -name '*.html' -print0 | LC_ALL=C sort -z)
while [ "$(stat -c %s "$out")" -lt "$size" ]; do
  for f in "${files[@]}"; do
    cat "$f" >>"$out"
    [ "$(stat -c %s "$out")" -lt "$size" ] || break
  done
done
