#!/usr/bin/env bash
# A shared object built on the installed (position-independent) libraries
# links, loads with dlopen, reads pages on several threads and raises an
# error that the loading program catches: built through the CMake
# components and through pkg-config without --static. Arguments: those of
# package.sh.
set -euo pipefail
# shellcheck source=package.sh
source "$(dirname "${BASH_SOURCE[0]}")/package.sh"
project="$here/shared_object"

configure_project "$project" "$work/cmake"
"$cmake" --build "$work/cmake" >/dev/null
run_program "$work/cmake/plugin_host" "$work/cmake/page_plugin.so" "$here/page.html" >"$work/cmake.out"
diff -u "$project/expected.txt" "$work/cmake.out"

# -Wl,-z,defs: everything the shared object uses must come from what
# scraper-html names (the sanitizers' runtime is the host's, so not there).
# --exclude-libs keeps the copy of the libraries inside it to itself: the
# error is still caught by its type in the host, which has a copy of its own.
defs="-Wl,-z,defs"
[[ "$flags" == *-fsanitize* ]] && defs=""
# shellcheck disable=SC2046,SC2086  # flags are words
"$cxx" -std=c++20 $flags -shared -fPIC $defs -Wl,--exclude-libs,ALL "$project/page_plugin.cpp" -o "$work/plugin.so" \
  $(pc --cflags --libs scraper-html)
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$project/plugin_host.cpp" -o "$work/plugin_host" \
  $(pc --cflags --libs scraper-runtime) -ldl -pthread
nm_tool="${cxx%g++}nm"  # a cross compiler's own nm, else the machine's
command -v "$nm_tool" >/dev/null || nm_tool="nm"
"$nm_tool" -D --defined-only "$work/plugin.so" | grep -q 'parseHtml' &&
  fail "the shared object exports the libraries it holds despite --exclude-libs"
run_program "$work/plugin_host" "$work/plugin.so" "$here/page.html" >"$work/pc.out"
diff -u "$project/expected.txt" "$work/pc.out"
