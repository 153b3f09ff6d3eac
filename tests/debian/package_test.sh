#!/usr/bin/env bash
# Builds the Debian packages with scripts/package (without the suite, which
# the test command runs on its own) for all four architectures and checks
# them: their file lists and dependencies, the installed program's answers,
# the manual page, the reference's links, examples/ built against the
# installed libraries (the html-only ones with libscraper-html-dev alone and
# every file of libssl-dev hidden), the README's recipe for many machines
# (many_machines_test.sh) with the installed program, and each other
# architecture's program unpacked with its runtime packages and run under
# qemu-user on the same page, byte for byte as this machine's.
#
#   tests/debian/package_test.sh [JOBS]
#
# As root, and when none of the packages is installed yet, they are
# installed with dpkg -i (libscraper-html-dev first, alone) and purged
# afterwards, and every file they brought must be gone again. Otherwise they
# are unpacked with dpkg -x into a temporary directory and tested from there.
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
dev_packages=(libscraper-html-dev libscraper-fetch-dev libscraper-dev)
all_packages=(scraper "${dev_packages[@]}")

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
    dpkg_locked --purge "${all_packages[@]}" >/dev/null || echo "could not purge the packages" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/ensure-packages" qemu-user
start=$SECONDS
rm -rf "$out"
DEB_BUILD_OPTIONS="nocheck parallel=$jobs" "$root/scripts/package" --out "$out" >"$work/debs"
echo "== packages: built for four architectures and checked by lintian in $((SECONDS - start)) s" >&2

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg-architecture -q DEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -q DEB_HOST_MULTIARCH)"
deb_of() { echo "$out/${1}_${version}_${2:-$arch}.deb"; }
program_deb="$(deb_of scraper)"
html_deb="$(deb_of libscraper-html-dev)" fetch_deb="$(deb_of libscraper-fetch-dev)" dev_deb="$(deb_of libscraper-dev)"
foreign_arches=()
for a in amd64 arm64 armhf s390x; do [ "$a" = "$arch" ] || foreign_arches+=("$a"); done
for a in "$arch" "${foreign_arches[@]}"; do
  for package in "${all_packages[@]}"; do
    grep -qxF "$(deb_of "$package" "$a")" "$work/debs" || fail "scripts/package did not print $(deb_of "$package" "$a")"
  done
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
# Every architecture's packages hold the same files, in its own multiarch
# directory; the development packages' documentation is html-dev's.
for a in "$arch" "${foreign_arches[@]}"; do
  lib="/usr/lib/$(dpkg-architecture -a "$a" -q DEB_HOST_MULTIARCH 2>/dev/null)"
  libdirs="^$lib(/cmake(/scraper)?|/pkgconfig)?$"
  check_files "$(deb_of scraper "$a")" \
    "$dirs|^/usr/bin/scraper$|^/usr/share/man/man1/scraper\.1\.gz$|^/usr/share/doc/scraper(/(README\.md(\.gz)?|changelog\.gz|copyright))?$|^$completion$" \
    '^/usr/bin/scraper$' '^/usr/share/man/man1/scraper\.1\.gz$' '^/usr/share/doc/scraper/README\.md' \
    '^/usr/share/doc/scraper/copyright$' '^/usr/share/bash-completion/completions/scraper$'
  check_files "$(deb_of libscraper-html-dev "$a")" \
    "$dirs|$libdirs|^/usr/include/scraper((/(runtime|tree|html))(/[a-z0-9_/]+\.h)?|/(tree|html)\.h|/tree/detail)?$|^$lib/libscraper_(runtime|tree|html)\.a$|^$lib/cmake/scraper/scraper(Config|ConfigVersion|-(runtime|tree|html)-targets(-[a-z]+)?)\.cmake$|^$lib/pkgconfig/scraper-(runtime|tree|html)\.pc$|^/usr/share/doc/libscraper-html-dev(/(changelog\.gz|copyright|libraries\.md(\.gz)?|examples(/[A-Za-z0-9_.]+)?))?$" \
    '^/usr/include/scraper/html\.h$' '^/usr/include/scraper/tree\.h$' '^/usr/include/scraper/runtime/error\.h$' \
    "^$lib/libscraper_runtime\.a$" "^$lib/libscraper_tree\.a$" "^$lib/libscraper_html\.a$" \
    "^$lib/cmake/scraper/scraperConfig\.cmake$" "^$lib/pkgconfig/scraper-html\.pc$" \
    '^/usr/share/doc/libscraper-html-dev/libraries\.md' '^/usr/share/doc/libscraper-html-dev/examples/CMakeLists\.txt$'
  check_files "$(deb_of libscraper-fetch-dev "$a")" \
    "$dirs|$libdirs|^/usr/include/scraper(/fetch(/[a-z0-9_/]+\.h)?|/fetch\.h)?$|^$lib/libscraper_fetch\.a$|^$lib/cmake/scraper/scraper-fetch-targets(-[a-z]+)?\.cmake$|^$lib/pkgconfig/scraper-fetch\.pc$|^/usr/share/doc(/libscraper-fetch-dev)?$" \
    '^/usr/include/scraper/fetch\.h$' "^$lib/libscraper_fetch\.a$" "^$lib/cmake/scraper/scraper-fetch-targets\.cmake$" \
    "^$lib/pkgconfig/scraper-fetch\.pc$" '^/usr/share/doc/libscraper-fetch-dev$'
  check_files "$(deb_of libscraper-dev "$a")" "$dirs|$libdirs|^$lib/pkgconfig/scraper\.pc$|^/usr/share/doc(/libscraper-dev)?$" \
    "^$lib/pkgconfig/scraper\.pc$"
  for package in libscraper-fetch-dev libscraper-dev; do
    dpkg-deb -c "$(deb_of "$package" "$a")" | grep -q " \./usr/share/doc/$package -> libscraper-html-dev$" ||
      fail "$package ($a): its documentation is no link to libscraper-html-dev's"
  done
  dpkg-deb -c "$(deb_of scraper "$a")" >"$work/program.list"
  grep -q '^-rwxr-xr-x root/root .* \./usr/bin/scraper$' "$work/program.list" ||
    fail "/usr/bin/scraper ($a) is not an executable owned by root"

  # --- Dependencies: the libraries the program links, found by
  # dpkg-shlibdeps, the CA store it cannot start without; OpenSSL's headers
  # for the fetch library only, the development packages on each other.
  depends="$(dpkg-deb -f "$(deb_of scraper "$a")" Depends)"
  for need in ca-certificates libc6 libssl3 'libstdc\+\+6'; do
    [[ ", $depends," =~ ,\ ${need}[\ ,] ]] || fail "scraper ($a) does not depend on $need: $depends"
  done
  [[ "$(dpkg-deb -f "$(deb_of libscraper-html-dev "$a")" Depends)" == *ssl* ]] &&
    fail "libscraper-html-dev ($a) depends on OpenSSL"
  [ "$(dpkg-deb -f "$(deb_of libscraper-fetch-dev "$a")" Depends)" = \
    "libscraper-html-dev (= $version), libssl-dev (>= 3.0)" ] ||
    fail "libscraper-fetch-dev ($a): $(dpkg-deb -f "$(deb_of libscraper-fetch-dev "$a")" Depends)"
  [ "$(dpkg-deb -f "$(deb_of libscraper-dev "$a")" Depends)" = \
    "libscraper-fetch-dev (= $version), libscraper-html-dev (= $version)" ] ||
    fail "libscraper-dev ($a): $(dpkg-deb -f "$(deb_of libscraper-dev "$a")" Depends)"
done

for deb in "$out"/*.deb; do
  [ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - | grep -acF "$root")" = 0 ] ||
    fail "$(basename "$deb") holds the build path $root"
done

# --- Install, or unpack: libscraper-html-dev first, alone, then the others.
# Any trace of one of the packages in dpkg's database (installed, or removed
# but with its configuration kept) is left alone.
present="$(dpkg-query -W -f='${db:Status-Status}\n' "${all_packages[@]}" 2>/dev/null || true)"
if [ "$(id -u)" -eq 0 ] && [ -z "$(grep -vx 'not-installed' <<<"$present" | grep -v '^$' || true)" ]; then
  installed=yes
  dpkg_locked -i "$html_deb" >/dev/null
  html_prefix=/usr
  echo "== packages: libscraper-html-dev installed alone with dpkg -i" >&2
else
  dpkg -x "$html_deb" "$work/html-root"
  html_prefix="$work/html-root/usr"
  echo "== packages: libscraper-html-dev unpacked into $work/html-root (not root, or already installed)" >&2
fi

# --- The html-only libraries as a machine without libssl-dev has them: in a
# private mount namespace every file of libssl-dev is hidden (an overlay on
# /usr with a whiteout for each), and the examples the package holds build
# without the fetch component and run, through CMake and pkg-config.
hidden="$work/no-libssl-dev"
without_libssl_dev() { "$@"; }
no_openssl=(-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON)
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null && dpkg-query -L libssl-dev >"$work/libssl-dev.files" 2>/dev/null; then
  mkdir -p "$hidden/upper" "$hidden/work"
  while IFS= read -r path; do
    if [[ "$path" != /usr/* ]] || [ -d "$path" ]; then continue; fi
    mkdir -p "$hidden/upper/$(dirname "${path#/usr/}")"
    mknod "$hidden/upper/${path#/usr/}" c 0 0
  done <"$work/libssl-dev.files"
  without_libssl_dev() {
    # shellcheck disable=SC2016  # expanded by the inner shell
    unshare -m -- sh -c 'mount -t overlay overlay -o "lowerdir=/usr,upperdir=$0/upper,workdir=$0/work" /usr &&
      exec "$@"' "$hidden" "$@"
  }
  no_openssl=()
  without_libssl_dev test ! -e /usr/include/openssl/ssl.h || fail "the view without libssl-dev still shows it"
else
  echo "note: libssl-dev is not hidden (needs root and mount namespaces); OpenSSL's CMake package is made unfindable instead" >&2
fi
examples="$html_prefix/share/doc/libscraper-html-dev/examples"
html_path=()
[ "$html_prefix" = /usr ] || html_path=(-DCMAKE_PREFIX_PATH="$html_prefix")
if ! { without_libssl_dev cmake -S "$examples" -B "$work/html-example" -G Ninja "${html_path[@]}" "${no_openssl[@]}" &&
  without_libssl_dev cmake --build "$work/html-example"; } >"$work/html-example.log" 2>&1; then
  cat "$work/html-example.log" >&2
  fail "the html-only examples do not build with libscraper-html-dev alone"
fi
[ -e "$work/html-example/fetch_links" ] && fail "fetch_links was built without libscraper-fetch-dev"
"$work/html-example/list_hrefs" "$root/tests/install/page.html" | diff -u "$root/tests/install/list_hrefs.expected" - ||
  fail "the html-only CMake-built example's output differs"
html_pc="$html_prefix/lib/$multiarch/pkgconfig"
# shellcheck disable=SC2016
without_libssl_dev sh -c 'c++ -std=c++20 "$1" -o "$2" $(PKG_CONFIG_PATH="$3" pkg-config --cflags --libs scraper-html)' \
  sh "$examples/list_hrefs.cpp" "$work/pc_list_hrefs" "$html_pc" || fail "the html-only example with pkg-config"
"$work/pc_list_hrefs" "$root/tests/install/page.html" | diff -u "$root/tests/install/list_hrefs.expected" - ||
  fail "the html-only pkg-config-built example's output differs"

# --- libscraper-fetch-dev added: the fetch example links through
# scraper-fetch.pc (run on the served page below); scraper.pc is
# libscraper-dev's and not there yet.
if [ -n "$installed" ]; then
  dpkg_locked -i "$fetch_deb" >/dev/null
  fetch_prefix=/usr
else
  for deb in "$html_deb" "$fetch_deb"; do dpkg -x "$deb" "$work/fetch-root"; done
  fetch_prefix="$work/fetch-root/usr"
fi
fetch_pc="$fetch_prefix/lib/$multiarch/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++20 "$fetch_prefix/share/doc/libscraper-fetch-dev/examples/fetch_links.cpp" -o "$work/pc_fetch_links" \
  $(PKG_CONFIG_PATH="$fetch_pc" pkg-config --cflags --libs scraper-fetch scraper-html) ||
  fail "the fetch example with pkg-config and libscraper-fetch-dev"
PKG_CONFIG_LIBDIR="$fetch_pc" pkg-config --exists scraper && fail "scraper.pc is there without libscraper-dev"

if [ -n "$installed" ]; then
  dpkg_locked -i "$program_deb" "$dev_deb" >/dev/null
  prefix=/usr
  echo "== packages: libscraper-fetch-dev, then scraper and libscraper-dev installed with dpkg -i" >&2
else
  for deb in "$program_deb" "$html_deb" "$fetch_deb" "$dev_deb"; do dpkg -x "$deb" "$work/root"; done
  prefix="$work/root/usr"
  echo "== packages: all unpacked into $work/root" >&2
fi

# --- The reference links only what is installed beside it.
reference="$(find -L "$prefix/share/doc/libscraper-dev" -maxdepth 1 -name 'libraries.md*' | head -n 1)"
if [ -z "$reference" ]; then
  fail "no reference in $prefix/share/doc/libscraper-dev"
else
  reference_links=0
  while IFS= read -r target; do
    reference_links=$((reference_links + 1))
    [ -e "$(dirname "$reference")/${target%%#*}" ] || fail "the installed reference links $target, which is not installed"
  done < <(zcat -f "$reference" | grep -o '](\([^)#][^)]*\))' | sed 's/^](//; s/)$//' | grep -Ev '^[a-z]+:')
  [ "$reference_links" -gt 0 ] || fail "the installed reference links no example"
fi

# --- Debian's flags and cmake/hardening.cmake together: every compile has
# one -D_FORTIFY_SOURCE and one stack protector, the program's link one
# relro and one now; the packaged program has the hardening the suite checks.
for a in "$arch" "${foreign_arches[@]}"; do
  build_log="$out/scraper_${version}_$a.build"
  grep -E ' -c [^ ]+\.cpp$' "$build_log" >"$work/compiles" || fail "no compile command in $build_log"
  grep -E -- ' -o src/scraper/scraper ' "$build_log" >"$work/links" || fail "no link of the program in $build_log"
  awk '{ f = gsub(/_FORTIFY_SOURCE/, "&"); p = gsub(/-f(no-)?stack-protector/, "&")
         if (f != 1 || p != 1) { print; bad = 1 } } END { exit bad }' "$work/compiles" >"$work/bad" ||
    fail "$a: flags given twice or contradicted: $(head -n 1 "$work/bad")"
  awk '{ if (gsub(/-z,relro/, "&") != 1 || gsub(/-z,now/, "&") != 1) { print; bad = 1 } } END { exit bad }' \
    "$work/links" >"$work/bad" || fail "$a: link flags given twice or missing: $(cat "$work/bad")"
done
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
if [ -x "$work/pc_fetch_links" ]; then
  "$work/pc_fetch_links" "$url" 5000 | diff -u "$root/tests/install/list_hrefs.expected" - ||
    fail "the fetch example's output differs"
fi
# Trace lines name files from the source root, as the build itself does.
status=0
echo 'example.org' | "$scraper" >/dev/null 2>"$work/fail.err" || status=$?
[ "$status" = 1 ] || fail "an address without scheme: status $status"
[ "$(tail -n 1 "$work/fail.err")" = "Error: unhandled exception: No uri scheme supplied. [ValueError]" ] ||
  fail "an address without scheme: $(cat "$work/fail.err")"
grep -Evq '^src/[a-z_/]+\.cpp\([0-9]+\) +[A-Za-z]+$' <(sed '$d' "$work/fail.err") &&
  fail "trace lines not relative to the source root: $(cat "$work/fail.err")"

# --- Each other architecture's program, unpacked with the packages of its
# architecture that it depends on (those of build/cross/runtime-ARCH, which
# scripts/package built it against; ca-certificates is not needed for http)
# and run under qemu-user: the same hardening, the same report of the page
# and the same failure report, byte for byte.
for a in "${foreign_arches[@]}"; do
  case "$a" in
    arm64) qemu="qemu-aarch64" ;;
    armhf) qemu="qemu-arm" ;;
    s390x) qemu="qemu-s390x" ;;
  esac
  system="$work/system-$a"
  dpkg -x "$(deb_of scraper "$a")" "$system"
  for need in $(dpkg-deb -f "$(deb_of scraper "$a")" Depends | sed -E 's/\([^)]*\)//g; s/,/ /g'); do
    [ "$need" = ca-certificates ] && continue
    runtime="$(find "$root/build/cross/runtime-$a/debs" -name "${need}_*_$a.deb" 2>/dev/null | head -n 1)"
    if [ -z "$runtime" ]; then
      fail "scraper ($a) depends on $need, which is not among build/cross/runtime-$a/debs"
      continue
    fi
    dpkg -x "$runtime" "$system"
  done
  sh "$root/tests/hostile/binary_hardening_check.sh" readelf "$system/usr/bin/scraper" >"$work/hardening" ||
    fail "$a: $(cat "$work/hardening")"
  foreign_run() { "$qemu" -L "$system" "$system/usr/bin/scraper" "$@"; }
  [ "$(foreign_run --version)" = "scraper $version" ] || fail "$a: --version: $(foreign_run --version 2>&1)"
  status=0
  echo "$url" | foreign_run >"$work/run-$a.out" 2>"$work/run-$a.err" || status=$?
  cmp "$work/run.out" "$work/run-$a.out" || fail "$a: the page's report differs from the $arch program's"
  if [ "$status" != 0 ] || [ -s "$work/run-$a.err" ]; then fail "$a: the run of $url: status $status, $(cat "$work/run-$a.err")"; fi
  [ "$(foreign_run -p - -e div/a@href --values <"$work/site/page.html" 2>&1)" = "$links" ] ||
    fail "$a: -p - -e div/a@href --values prints otherwise than the $arch program"
  status=0
  echo 'example.org' | foreign_run >/dev/null 2>"$work/fail-$a.err" || status=$?
  [ "$status" = 1 ] || fail "$a: an address without scheme: status $status"
  cmp "$work/fail.err" "$work/fail-$a.err" || fail "$a: the failure report differs from the $arch program's"
  echo "== packages: the $a program under $qemu: the same $(wc -c <"$work/run-$a.out") bytes" >&2
done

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
[ -f "$examples/CMakeLists.txt" ] || fail "no examples in $prefix/share/doc/libscraper-dev"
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
  dpkg_locked --purge "${all_packages[@]}" >/dev/null
  installed=""
  for name in "$program_deb" "$html_deb" "$fetch_deb" "$dev_deb"; do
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
