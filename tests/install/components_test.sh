#!/usr/bin/env bash
# The package by component: an HTML-only program is built through the CMake
# component html and through scraper-html.pc without anything of OpenSSL
# in view (its CMake package made unfindable, its .pc files hidden); the
# fetch library asks for OpenSSL both ways, and the package's default still
# loads all four libraries; without fetch's files installed, fetch is not
# found and the others still load. Arguments: those of package.sh.
set -euo pipefail
# shellcheck source=package.sh
source "$(dirname "${BASH_SOURCE[0]}")/package.sh"
project="$here/components"
no_openssl=-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON

# loads COMPONENTS EXPECTED [ARGS...]: configures the project with the
# components (";"-separated, empty: the default) and checks which targets exist.
loads() {
  local components="$1" expected="$2" binary
  shift 2
  binary="$work/components-${components//;/-}"
  configure_project "$project" "$binary" -DSCRAPER_COMPONENTS="$components" \
    -DSCRAPER_EXAMPLES="$source/examples" "$@" || fail "find_package with components '$components' failed"
  [ "$(cat "$binary/loaded.txt")" = "$expected" ] ||
    fail "components '$components' loaded $(cat "$binary/loaded.txt"), not $expected"
}

loads html "scraper::runtime;scraper::tree;scraper::html" "$no_openssl"
"$cmake" --build "$work/components-html" >/dev/null
run_program "$work/components-html/list_hrefs" "$here/page.html" >"$work/cmake.out"
diff -u "$here/list_hrefs.expected" "$work/cmake.out"
loads tree "scraper::runtime;scraper::tree" "$no_openssl"
loads "fetch" "scraper::runtime;scraper::fetch;OpenSSL::SSL"
loads "" "scraper::runtime;scraper::tree;scraper::html;scraper::fetch;OpenSSL::SSL"
# The same view does hide OpenSSL: fetch cannot be loaded in it.
if configure_project "$project" "$work/fetch-hidden" -DSCRAPER_COMPONENTS=fetch "$no_openssl" 2>/dev/null; then
  fail "the component fetch loaded with OpenSSL's CMake package made unfindable"
fi
if configure_project "$project" "$work/unknown" -DSCRAPER_COMPONENTS=parser 2>/dev/null; then
  fail "an unknown component was found"
fi

# pkg-config: nothing of OpenSSL in scraper-html.pc or what it requires,
# and it links without --static when only the installed .pc files are seen.
grep -E '^Requires' "$pc_dir"/scraper-{html,tree,runtime}.pc | grep -E 'libssl|libcrypto' &&
  fail "an HTML-only .pc file names OpenSSL"
html_flags="$(pc_only --cflags --libs scraper-html)" || fail "scraper-html.pc needs a .pc file of another package"
[[ "$html_flags" == *ssl* || "$html_flags" == *crypto* ]] && fail "scraper-html links OpenSSL: $html_flags"
# shellcheck disable=SC2086  # flags are words
"$cxx" -std=c++20 $flags "$source/examples/list_hrefs.cpp" -o "$work/pc_list_hrefs" $html_flags
run_program "$work/pc_list_hrefs" "$here/page.html" >"$work/pc.out"
diff -u "$here/list_hrefs.expected" "$work/pc.out"
# The fetch library names OpenSSL's packages: they must be in view, and are linked.
pc_only --libs scraper-fetch >/dev/null 2>&1 && fail "scraper-fetch.pc resolved without OpenSSL's .pc files"
fetch_libs="$(pc --libs scraper-fetch)"
[[ "$fetch_libs" == *-lssl* && "$fetch_libs" == *-lcrypto* ]] || fail "scraper-fetch links no OpenSSL: $fetch_libs"
# The link order puts each library before those it builds on.
all_libs="$(pc --libs scraper)"
[[ "$all_libs" =~ -lscraper_html.*-lscraper_tree.*-lscraper_runtime ]] ||
  fail "scraper.pc links in the wrong order: $all_libs"
[[ "$all_libs" =~ -lscraper_fetch.*-lscraper_runtime.*-lssl ]] ||
  fail "scraper.pc links in the wrong order: $all_libs"

# Installed without the fetch library's files (Debian's libscraper-html-dev
# alone): html still loads, and fetch, asked for or by default, is not found
# and says what is missing.
rm "$package_dir"/scraper-fetch-targets*.cmake
loads html "scraper::runtime;scraper::tree;scraper::html" "$no_openssl"
for components in fetch ""; do
  if configure_project "$project" "$work/no-fetch" -DSCRAPER_COMPONENTS="$components" >"$work/no-fetch.log" 2>&1; then
    fail "components '$components' loaded without the fetch library's files"
  fi
  grep -q 'the component fetch of scraper is not installed' "$work/no-fetch.log" ||
    fail "components '$components' without fetch: $(cat "$work/no-fetch.log")"
  rm -rf "$work/no-fetch"
done
