#!/usr/bin/env bash
# Puts the parser comparison's runners into OUT, offline:
#   build.sh OUT CMAKE_BUILD
# links the C++ runners that CMAKE_BUILD (a build with -DSCRAPER_BUILD_BENCH=ON)
# made (parse_run_reader, _floor, _libxml2, _gumbo), builds the Go runner in
# GOPATH mode against Debian's golang-golang-x-net-dev under /usr/share/gocode,
# and the html5ever runners with Debian's cargo and rustc against Debian's
# crates in /usr/share/cargo/registry (a directory source: nothing is
# downloaded). A runner that cannot be had is left out, with the reason on a
# line of OUT/not-built.txt, and the others are still built.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: build.sh OUT CMAKE_BUILD" >&2
  exit 2
fi
out="$(mkdir -p "$1" && cd "$1" && pwd)"
cmake_build="$(cd "$2" && pwd)"
: >"$out/not-built.txt"
not_built() {
  echo "$1 $2" >>"$out/not-built.txt"
  echo "parse runners: $1 not built: $2" >&2
}

for name in reader floor libxml2 gumbo; do
  rm -f "$out/parse_run_$name"
  if [ -x "$cmake_build/bench/parse/parse_run_$name" ]; then
    ln -s "$cmake_build/bench/parse/parse_run_$name" "$out/parse_run_$name"
  else
    not_built "$name" "the CMake build has no parse_run_$name (its library's -dev package missing?)"
  fi
done

# Go: GOPATH mode, the import path parserunner, the library from Debian.
rm -f "$out/parse_run_go"
mkdir -p "$out/gopath/src"
ln -sfn "$here/go" "$out/gopath/src/parserunner"
if ! command -v go >/dev/null 2>&1; then
  not_built go "no go command (golang-go)"
elif ! GO111MODULE=off GOFLAGS= GOPATH="$out/gopath:/usr/share/gocode" GOCACHE="$out/gocache" \
    go build -o "$out/parse_run_go" parserunner >"$out/go-build.log" 2>&1; then
  not_built go "go build failed: $(tail -n 3 "$out/go-build.log" | tr '\n' ' ')"
fi

# Rust: Debian's cargo and rustc by path (a rustup install on PATH is not
# Debian's), a private CARGO_HOME whose only source is Debian's registry, and
# a copy of the sources so that Cargo.lock is written there, not here.
rm -f "$out/parse_run_html5ever_tokenizer" "$out/parse_run_html5ever_rcdom"
rust="$out/rust"
rm -rf "$rust/src"
mkdir -p "$rust/home" "$rust/src"
cp -r "$here/rust/." "$rust/src/"
cat >"$rust/home/config.toml" <<'TOML'
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "/usr/share/cargo/registry"
[net]
offline = true
TOML
if [ ! -x /usr/bin/cargo ] || [ ! -x /usr/bin/rustc ]; then
  not_built html5ever "no Debian cargo and rustc in /usr/bin (cargo, rustc)"
elif ! (cd "$rust/src" && CARGO_HOME="$rust/home" RUSTC=/usr/bin/rustc CARGO_TARGET_DIR="$rust/target" \
    /usr/bin/cargo build --release --offline --quiet -j 4) >"$rust/build.log" 2>&1; then
  not_built html5ever "cargo build failed: $(grep -m 3 -E '^error' "$rust/build.log" | tr '\n' ' ')"
else
  ln -s "$rust/target/release/html5ever_tokenizer" "$out/parse_run_html5ever_tokenizer"
  ln -s "$rust/target/release/html5ever_rcdom" "$out/parse_run_html5ever_rcdom"
fi
echo "parse runners in $out" >&2
