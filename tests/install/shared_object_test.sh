#!/usr/bin/env bash
# A shared object built on the installed (position-independent) libraries
# links, exports nothing of them, loads with dlopen, reads pages on several
# threads, raises an error that the loading program catches by its type,
# and unloads and loads again: built through the CMake components and
# through pkg-config without --static. Arguments: those of package.sh.
set -euo pipefail
# shellcheck source=package.sh
source "$(dirname "${BASH_SOURCE[0]}")/package.sh"
project="$here/shared_object"

nm_tool="${cxx%g++}nm"  # a cross compiler's own nm, else the machine's
command -v "$nm_tool" >/dev/null || nm_tool="nm"
# exports_only_entry_points PLUGIN: the plugin's dynamic symbol table
# defines its two entry points and nothing of the scraper libraries (their
# functions, the inline ones of the headers, typeinfo and vtables).
exports_only_entry_points() {
  local exported
  exported="$("$nm_tool" -D -C --defined-only "$1")"
  for entry in pagePluginHrefs pagePluginRaise; do
    grep -qw "$entry" <<<"$exported" || fail "$1 does not export $entry"
  done
  if grep -F scraper <<<"$exported"; then
    fail "$1 exports the symbols above of the libraries it holds"
  fi
}

configure_project "$project" "$work/cmake"
"$cmake" --build "$work/cmake" >/dev/null
exports_only_entry_points "$work/cmake/page_plugin.so"
run_program "$work/cmake/plugin_host" "$work/cmake/page_plugin.so" "$here/page.html" >"$work/cmake.out"
diff -u "$project/expected.txt" "$work/cmake.out"

# -Wl,-z,defs: everything the shared object uses must come from what
# scraper-html names (the sanitizers' runtime is the host's, so not there).
# The flags the reference gives for a plugin: --exclude-libs keeps the copy
# of the libraries inside it to itself, hidden visibility keeps the inline
# functions of their headers to it as well; the error is still caught by
# its type in the host, which has a copy of its own.
defs="-Wl,-z,defs"
[[ "$flags" == *-fsanitize* ]] && defs=""
# shellcheck disable=SC2046,SC2086  # flags are words
"$cxx" -std=c++20 $flags -shared -fPIC -fvisibility=hidden -fvisibility-inlines-hidden $defs \
  -Wl,--exclude-libs,ALL "$project/page_plugin.cpp" -o "$work/plugin.so" $(pc --cflags --libs scraper-html)
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$project/plugin_host.cpp" -o "$work/plugin_host" \
  $(pc --cflags --libs scraper-runtime) -ldl -pthread
exports_only_entry_points "$work/plugin.so"
run_program "$work/plugin_host" "$work/plugin.so" "$here/page.html" >"$work/pc.out"
diff -u "$project/expected.txt" "$work/pc.out"
