#!/usr/bin/env bash
# Builds the benchmark's peers into the folder given as the only argument:
# go-nethtml and go-goquery (Go, against Debian's packaged sources under
# /usr/share/gocode, no module downloads), java/JsoupScrape.class (against
# Debian's jsoup) and node/ with the two Node scripts and their pinned npm
# packages (npm ci from the committed package-lock.json).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"

# GOPATH mode: this folder is the import path scraperpeers, the libraries
# come from Debian's packages.
mkdir -p "$out/gopath/src"
ln -sfn "$here/go" "$out/gopath/src/scraperpeers"
for program in nethtml goquery; do
  GO111MODULE=off GOFLAGS= GOPATH="$out/gopath:/usr/share/gocode" GOCACHE="$out/gocache" \
    go build -o "$out/go-$program" "scraperpeers/$program"
done

mkdir -p "$out/java"
javac -d "$out/java" -cp /usr/share/java/jsoup.jar "$here/java/JsoupScrape.java"

mkdir -p "$out/node"
cp "$here/node/package.json" "$here/node/package-lock.json" "$here"/node/*.mjs "$out/node/"
if ! cmp -s "$here/node/package-lock.json" "$out/node/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$out/node" && npm ci --no-audit --no-fund --loglevel=error >&2)
  cp "$here/node/package-lock.json" "$out/node/node_modules/.package-lock.json.installed"
fi
echo "peers built in $out" >&2
