#!/usr/bin/env bash
# Installs the build into a temporary prefix, compiles every installed
# header on its own, builds examples/ against the installed CMake package
# and the pkg-config file, and checks what the example prints for a page.
# Arguments: cmake, the build directory, the source directory, the C++
# compiler, the generator, extra compile and link flags (may be empty), the
# emulator command that runs the built programs (empty: run them directly).
set -euo pipefail
cmake="$1" build="$2" source="$3" cxx="$4" generator="$5" flags="${6:-}" run="${7:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/scraper share/man/man1/scraper.1; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
config="$(find "$prefix" -name scraperConfig.cmake)"
pc="$(find "$prefix" -name scraper.pc)"
[ -n "$config" ] && [ -n "$pc" ] || { echo "package files not installed" >&2; exit 1; }
for lib in runtime tree html fetch; do
  [ -n "$(find "$prefix" -name "libscraper_$lib.a")" ] || { echo "no library $lib" >&2; exit 1; }
  [ -d "$prefix/include/scraper/$lib" ] || { echo "no headers of $lib" >&2; exit 1; }
done

# Only the public headers are installed, and each compiles alone.
count=0
while IFS= read -r header; do
  name="${header#"$prefix/include/"}"
  echo "#include \"$name\"" |
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    { echo "does not compile alone: $name" >&2; exit 1; }
  count=$((count + 1))
done < <(find "$prefix/include" -name '*.h' | sort)
[ "$count" -gt 0 ] || { echo "no headers installed" >&2; exit 1; }

# No installed header names one that is not installed (compiling alone could
# still find it elsewhere on the compiler's path).
while IFS= read -r header; do
  while IFS= read -r included; do
    [ -f "$prefix/include/$included" ] ||
      { echo "${header#"$prefix/include/"} includes $included, which is not installed" >&2; exit 1; }
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
done < <(find "$prefix/include" -name '*.h' | sort)

# shellcheck disable=SC2086  # flags are words
"$cmake" -S "$source/examples" -B "$work/example" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >/dev/null
"$cmake" --build "$work/example" >/dev/null
# shellcheck disable=SC2086  # the emulator command is words
$run "$work/example/find_in_page" "$here/page.html" div a href >"$work/cmake.out"
diff -u "$here/expected.txt" "$work/cmake.out"

# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$source/examples/find_in_page.cpp" -o "$work/pc_example" \
  $(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs --static scraper)
# shellcheck disable=SC2086
$run "$work/pc_example" "$here/page.html" div a href >"$work/pc.out"
diff -u "$here/expected.txt" "$work/pc.out"
