#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
# the program, the libraries with their headers, CMake and pkg-config files;
# every installed header compiles alone; and every example of examples.list,
# built through the CMake package (examples/CMakeLists.txt) and through
# pkg-config without --static, prints on its page what the expected file
# holds. Arguments: those of package.sh.
set -euo pipefail
# shellcheck source=package.sh
source "$(dirname "${BASH_SOURCE[0]}")/package.sh"

for f in bin/scraper share/man/man1/scraper.1 share/bash-completion/completions/scraper; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for lib in runtime tree html fetch; do
  [ -n "$(find "$prefix" -name "libscraper_$lib.a")" ] || fail "no library $lib"
  [ -d "$prefix/include/scraper/$lib" ] || fail "no headers of $lib"
  [ -f "$pc_dir/scraper-$lib.pc" ] || fail "no scraper-$lib.pc"
  [ -f "$package_dir/scraper-$lib-targets.cmake" ] || fail "no CMake targets of $lib"
done

# Only the public headers are installed, and each compiles alone.
count=0
while IFS= read -r header; do
  name="${header#"$prefix/include/"}"
  echo "#include \"$name\"" |
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "does not compile alone: $name"
  count=$((count + 1))
done < <(find "$prefix/include" -name '*.h' | sort)
[ "$count" -gt 0 ] || fail "no headers installed"

# No installed header names one that is not installed (compiling alone could
# still find it elsewhere on the compiler's path).
while IFS= read -r header; do
  while IFS= read -r included; do
    [ -f "$prefix/include/$included" ] ||
      fail "${header#"$prefix/include/"} includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
done < <(find "$prefix/include" -name '*.h' | sort)

configure_project "$source/examples" "$work/cmake"
"$cmake" --build "$work/cmake" >/dev/null
mkdir -p "$work/pc"

# serve_page FILE: serves the directory of FILE over http on a loopback port
# with nginx (stopped by its pid when the test ends) and sets `page_url` to
# FILE's address; returns 1 when nginx is not installed or does not start.
# shellcheck source=tests/support/loopback.sh
source "$here/../support/loopback.sh"
stop_server() {
  stop_servers
  rm -rf "$work"
}
trap stop_server EXIT
serve_page() {
  local file="$1"
  start_nginx "$work/nginx" "$(dirname "$file")" 2>/dev/null || return 1
  page_url="http://127.0.0.1:$listening_port/$(basename "$file")"
}

# One line of examples.list: an example, the pkg-config packages it links
# (comma-separated), its page, the expected output and further arguments.
real_pages=/usr/share/doc/python3-doc/html
notes=()
ran=0
while read -r name packages page expected arguments; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  [ -x "$work/cmake/$name" ] || fail "examples/CMakeLists.txt builds no $name"
  if [ ! -x "$work/pc/$name" ]; then
    IFS=, read -r -a pc_packages <<<"$packages"
    # shellcheck disable=SC2046,SC2086  # flags are words
    "$cxx" -std=c++20 $flags "$source/examples/$name.cpp" -o "$work/pc/$name" \
      $(pc --cflags --libs "${pc_packages[@]}")
  fi
  made_from=""
  case "$page" in
    python3-doc:*)
      input="$real_pages/${page#python3-doc:}"
      if [ ! -f "$input" ]; then
        notes+=("skipped $name on $page: python3-doc is not installed")
        continue
      fi
      made_from="$(cat "$here/$expected.page-sha256")"
      ;;
    http:*)
      if ! serve_page "$here/${page#http:}"; then
        notes+=("skipped $name on $page: nginx is not installed or did not start")
        continue
      fi
      input="$page_url"
      ;;
    *) input="$here/$page" ;;
  esac
  for how in cmake pc; do
    # shellcheck disable=SC2086  # further arguments are words
    run_program "$work/$how/$name" "$input" $arguments >"$work/$how.out" ||
      fail "$name ($how build) failed on $page"
  done
  cmp -s "$work/cmake.out" "$work/pc.out" ||
    fail "$name prints differently when built through pkg-config: $(diff "$work/cmake.out" "$work/pc.out" | head -5)"
  if [ -n "$made_from" ] && [ "$(sha256sum <"$input" | cut -d' ' -f1)" != "$made_from" ]; then
    notes+=("not compared $name on $page: the installed page is not the one $expected was made from" \
            "(python3-doc $(dpkg-query -W -f='${Version}' python3-doc 2>/dev/null || echo '?'))")
    continue
  fi
  diff -u "$here/$expected" "$work/cmake.out" || fail "$name on $page"
  ran=$((ran + 1))
done <"$here/examples.list"
[ "$ran" -gt 0 ] || fail "no example was compared with its expected output"
for note in "${notes[@]}"; do echo "$note"; done
