#!/usr/bin/env bash
# Builds this checkout's parse_run_reader against the reader of another
# source tree, to compare two builds of the reader in the same rounds:
#   build_reader.sh SOURCE_TREE OUT_DIR
# leaves OUT_DIR/parse_run_reader (Release, the project's own flags), for
#   compare.py ... --also-reader LABEL=OUT_DIR/parse_run_reader
# (or BENCH_READER_ALSO=LABEL=PATH with scripts/bench). SOURCE_TREE may be a
# worktree or `git archive COMMIT | tar -x -C DIR` of any commit whose html
# library has parseHtml(std::string_view) in scraper/html.h.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: build_reader.sh SOURCE_TREE OUT_DIR" >&2
  exit 2
fi
src="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
cmake -S "$here/reader" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAPER_SOURCE="$src" >&2
cmake --build "$out" --target parse_run_reader -j "${BENCH_BUILD_JOBS:-4}" >&2
echo "$out/parse_run_reader"
