#!/usr/bin/env bash
# Builds the Debian packages with scripts/package (without the suite, which
# the test command runs on its own) and checks them: their file lists and
# dependencies, the installed program's answers, the manual page, examples/
# built against the installed libscraper-dev, and the README's recipe for
# many machines (many_machines_test.sh) with the installed program.
#
#   tests/debian/package_test.sh [JOBS]
#
# As root, and when neither package is installed yet, the packages are
# installed with dpkg -i and purged afterwards, and every file they brought
# must be gone again. Otherwise they are unpacked with dpkg -x into a
# temporary directory and tested from there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
jobs="${1:-$(nproc)}"
# shellcheck source=tests/support/loopback.sh
source "$here/../support/loopback.sh"

out="$root/build/package-test"
# shellcheck source=tests/support/temp_dir.sh
source "$here/../support/temp_dir.sh"
make_temp_dir work
installed=""
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# dpkg_locked COMMAND...: runs dpkg, again while another package manager holds
# its lock (up to SCRAPER_PACKAGE_LOCK_WAIT seconds, as scripts/ensure-packages).
dpkg_locked() {
  local deadline=$((SECONDS + ${SCRAPER_PACKAGE_LOCK_WAIT:-600})) said=""
  while true; do
    if dpkg "$@" 2>"$work/dpkg.err"; then return 0; fi
    if grep -q 'lock' "$work/dpkg.err" && [ "$SECONDS" -lt "$deadline" ]; then
      [ -n "$said" ] || echo "Waiting for the dpkg lock..." >&2
      said=yes
      sleep 2
      continue
    fi
    cat "$work/dpkg.err" >&2
    return 1
  done
}

cleanup() {
  stop_servers
  if [ -n "$installed" ]; then
    dpkg_locked --purge scraper libscraper-dev >/dev/null || echo "could not purge the packages" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start=$SECONDS
rm -rf "$out"
DEB_BUILD_OPTIONS="nocheck parallel=$jobs" "$root/scripts/package" --out "$out" >"$work/debs"
echo "== packages: built and checked by lintian in $((SECONDS - start)) s" >&2

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg-architecture -q DEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -q DEB_HOST_MULTIARCH)"
program_deb="$out/scraper_${version}_${arch}.deb"
dev_deb="$out/libscraper-dev_${version}_${arch}.deb"
for deb in "$program_deb" "$dev_deb"; do
  grep -qxF "$deb" "$work/debs" || fail "scripts/package did not print $deb"
done

# --- File lists: each path of a kind that belongs in the package, in
# Debian's places; nothing else, nothing under /usr/local or a build path.
# check_files DEB ALLOWED REQUIRED...: every path matches the regular
# expression ALLOWED, and each REQUIRED expression matches some path.
check_files() {
  local deb="$1" allowed="$2" name path
  name="$(basename "$deb")"
  shift 2
  dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/ -> .*/, ""); print }' \
    | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/$name.files"
  while IFS= read -r path; do
    [[ "$path" =~ $allowed ]] || fail "$name: unexpected $path"
    case "$path" in /usr/local*|*"$root"*|*/build/*|*obj-*) fail "$name: $path is no installed place" ;; esac
  done <"$work/$name.files"
  for path in "$@"; do
    grep -Eq "$path" "$work/$name.files" || fail "$name: nothing matches $path"
  done
}
dirs='^/usr(/share(/doc|/man|/man/man1)?|/bin|/include|/lib)?$'
completion='/usr/share/bash-completion(/completions(/scraper)?)?'
check_files "$program_deb" \
  "$dirs|^/usr/bin/scraper$|^/usr/share/man/man1/scraper\.1\.gz$|^/usr/share/doc/scraper(/(README\.md(\.gz)?|changelog\.gz|copyright))?$|^$completion$" \
  '^/usr/bin/scraper$' '^/usr/share/man/man1/scraper\.1\.gz$' '^/usr/share/doc/scraper/README\.md' \
  '^/usr/share/doc/scraper/copyright$' '^/usr/share/bash-completion/completions/scraper$'
dev_lib="/usr/lib/$multiarch"
check_files "$dev_deb" \
  "$dirs|^/usr/include/scraper(/[a-z0-9_/]+(\.h)?)?$|^$dev_lib(/libscraper_[a-z]+\.a|/cmake(/scraper(/scraper[A-Za-z0-9_-]*\.cmake)?)?|/pkgconfig(/scraper(-[a-z]+)?\.pc)?)?$|^/usr/share/doc/libscraper-dev(/(changelog\.gz|copyright|libraries\.md(\.gz)?|examples(/[A-Za-z0-9_.]+)?))?$" \
  '^/usr/include/scraper/.*\.h$' "^$dev_lib/libscraper_runtime\.a$" "^$dev_lib/libscraper_tree\.a$" \
  "^$dev_lib/libscraper_html\.a$" "^$dev_lib/libscraper_fetch\.a$" \
  "^$dev_lib/cmake/scraper/scraperConfig\.cmake$" "^$dev_lib/pkgconfig/scraper\.pc$" \
  "^$dev_lib/pkgconfig/scraper-html\.pc$" "^$dev_lib/pkgconfig/scraper-fetch\.pc$" \
  '^/usr/include/scraper/html\.h$' '^/usr/include/scraper/tree\.h$' '^/usr/include/scraper/fetch\.h$' \
  '^/usr/share/doc/libscraper-dev/libraries\.md' \
  '^/usr/share/doc/libscraper-dev/examples/CMakeLists\.txt$'
dpkg-deb -c "$program_deb" >"$work/program.list"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/scraper$' "$work/program.list" ||
  fail "/usr/bin/scraper is not an executable owned by root"

# --- Dependencies: the libraries the program links, found by dpkg-shlibdeps,
# the CA store it cannot start without, and OpenSSL's headers for the libraries.
depends="$(dpkg-deb -f "$program_deb" Depends)"
for need in ca-certificates libc6 libssl3 'libstdc\+\+6'; do
  [[ ", $depends," =~ ,\ ${need}[\ ,] ]] || fail "scraper does not depend on $need: $depends"
done
[[ "$(dpkg-deb -f "$dev_deb" Depends)" =~ (^|, )libssl-dev ]] || fail "libscraper-dev does not depend on libssl-dev"

# --- Install, or unpack. Nothing in the packages may hold a build path.
# Any trace of either package in dpkg's database (installed, or removed but
# with its configuration kept) is left alone.
present="$(dpkg-query -W -f='${db:Status-Status}\n' scraper libscraper-dev 2>/dev/null || true)"
if [ "$(id -u)" -eq 0 ] && [ -z "$(grep -vx 'not-installed' <<<"$present" | grep -v '^$' || true)" ]; then
  installed=yes
  dpkg_locked -i "$program_deb" "$dev_deb" >/dev/null
  prefix=/usr
  echo "== packages: installed with dpkg -i" >&2
else
  for deb in "$program_deb" "$dev_deb"; do dpkg -x "$deb" "$work/root"; done
  prefix="$work/root/usr"
  echo "== packages: unpacked into $work/root (not root, or already installed)" >&2
fi
for deb in "$program_deb" "$dev_deb"; do
  [ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - | grep -acF "$root")" = 0 ] ||
    fail "$(basename "$deb") holds the build path $root"
done

# --- Debian's flags and cmake/hardening.cmake together: every compile has
# one -D_FORTIFY_SOURCE and one stack protector, the program's link one
# relro and one now; the packaged program has the hardening the suite checks.
build_log="$out/scraper_${version}_${arch}.build"
grep -E ' -c [^ ]+\.cpp$' "$build_log" >"$work/compiles" || fail "no compile command in $build_log"
grep -E -- ' -o src/scraper/scraper ' "$build_log" >"$work/links" || fail "no link of the program in $build_log"
awk '{ f = gsub(/_FORTIFY_SOURCE/, "&"); p = gsub(/-f(no-)?stack-protector/, "&")
       if (f != 1 || p != 1) { print; bad = 1 } } END { exit bad }' "$work/compiles" >"$work/bad" ||
  fail "flags given twice or contradicted: $(head -n 1 "$work/bad")"
awk '{ if (gsub(/-z,relro/, "&") != 1 || gsub(/-z,now/, "&") != 1) { print; bad = 1 } } END { exit bad }' \
  "$work/links" >"$work/bad" || fail "link flags given twice or missing: $(cat "$work/bad")"
scraper="$prefix/bin/scraper"
sh "$root/tests/hostile/binary_hardening_check.sh" readelf "$scraper" >"$work/hardening" ||
  fail "$(cat "$work/hardening")"

# --- The program: version, a page on loopback, a failure report.
[ "$("$scraper" --version)" = "scraper $version" ] || fail "--version: $("$scraper" --version)"
mkdir -p "$work/site"
cp "$root/tests/install/page.html" "$work/site/page.html"
start_nginx "$work/nginx" "$work/site"
url="http://127.0.0.1:$listening_port/page.html"
status=0
echo "$url" | "$scraper" >"$work/run.out" 2>"$work/run.err" || status=$?
sed "s|@URL@|$url|" "$here/expected_run.txt" | diff -u - "$work/run.out" || fail "the page's report differs"
if [ "$status" != 0 ] || [ -s "$work/run.err" ]; then fail "the run of $url: status $status, $(cat "$work/run.err")"; fi
# The options: a page on standard input, its links alone (the nested div's twice).
links="$("$scraper" -p - -e div/a@href --values <"$work/site/page.html" 2>&1)" ||
  fail "-p - --values: $links"
[ "$links" = "$(printf '/one\n/two?x=1&y=2\n/two?x=1&y=2')" ] || fail "-p - -e div/a@href --values printed: $links"
# Trace lines name files from the source root, as the build itself does.
status=0
echo 'example.org' | "$scraper" >/dev/null 2>"$work/fail.err" || status=$?
[ "$status" = 1 ] || fail "an address without scheme: status $status"
[ "$(tail -n 1 "$work/fail.err")" = "Error: unhandled exception: No uri scheme supplied. [ValueError]" ] ||
  fail "an address without scheme: $(cat "$work/fail.err")"
grep -Evq '^src/[a-z_/]+\.cpp\([0-9]+\) +[A-Za-z]+$' <(sed '$d' "$work/fail.err") &&
  fail "trace lines not relative to the source root: $(cat "$work/fail.err")"

# --- The manual page, rendered without a warning.
name_line='^ +scraper +- +fetch one web page'
MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/scraper.1.gz" >"$work/man.out" 2>"$work/man.err"
grep -Eq "$name_line" "$work/man.out" || fail "man scraper: no NAME section"
[ ! -s "$work/man.err" ] || fail "man scraper: $(cat "$work/man.err")"
if [ -n "$installed" ]; then
  MANWIDTH=80 man scraper >"$work/man.out" 2>/dev/null
  grep -Eq "$name_line" "$work/man.out" || fail "man scraper finds no page"
fi

# --- examples/ from the package's documentation, built against the installed
# libraries through the CMake package and through pkg-config.
examples="$prefix/share/doc/libscraper-dev/examples"
prefix_path=()
[ -n "$installed" ] || prefix_path=(-DCMAKE_PREFIX_PATH="$prefix")
if ! { cmake -S "$examples" -B "$work/example" -G Ninja "${prefix_path[@]}" &&
  cmake --build "$work/example"; } >"$work/example.log" 2>&1; then
  cat "$work/example.log" >&2
  fail "examples/ do not build"
fi
"$work/example/find_in_page" "$root/tests/install/page.html" div a href | diff -u "$root/tests/install/expected.txt" - ||
  fail "the CMake-built example's output differs"
pc_path="$prefix/lib/$multiarch/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++20 "$examples/find_in_page.cpp" -o "$work/pc_example" \
  $(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs --static scraper) || fail "the example with pkg-config"
"$work/pc_example" "$root/tests/install/page.html" div a href | diff -u "$root/tests/install/expected.txt" - ||
  fail "the pkg-config-built example's output differs"

# --- Many pages over many machines, with this program on every host.
stop_servers
bash "$here/many_machines_test.sh" "$root" "$prefix/bin" || fail "the many-machines recipe"

# --- Purged, every file and directory the packages brought is gone, but
# for directories other packages own too.
if [ -n "$installed" ]; then
  dpkg_locked --purge scraper libscraper-dev >/dev/null
  installed=""
  for name in "$program_deb" "$dev_deb"; do
    while IFS= read -r path; do
      [ -e "$path" ] || [ -L "$path" ] || continue
      [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
      fail "left after the purge: $path"
    done <"$work/$(basename "$name").files"
  done
fi

echo "== packages: checked in $((SECONDS - start)) s with the build" >&2
[ "$failures" = 0 ] || { echo "$failures package checks failed" >&2; exit 1; }
echo "The Debian packages and the many-machines recipe: all checks passed." >&2
