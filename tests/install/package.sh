# shellcheck shell=bash
# Sourced by the package tests: takes the arguments every one of them is
# given, installs the build into a temporary prefix and offers the ways to
# build a program against it.
#
# Arguments: cmake, the build directory, the source directory, the C++
# compiler, the generator, extra compile and link flags (may be empty), the
# emulator command that runs the built programs (empty: run them directly),
# and extra arguments for configuring a CMake project for the target (a
# cross build's toolchain file; may be empty).
# shellcheck disable=SC2034  # used by the scripts that source this one
cmake="$1" build="$2" source="$3" cxx="$4" generator="$5" flags="${6:-}" run="${7:-}"
read -r -a target_args <<<"${8:-}"
# shellcheck disable=SC2034
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/support/temp_dir.sh
source "$here/../support/temp_dir.sh"
make_temp_dir work
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
config="$(find "$prefix" -name scraperConfig.cmake)"
pc_file="$(find "$prefix" -name scraper.pc)"
if [ -z "$config" ] || [ -z "$pc_file" ]; then
  echo "package files not installed" >&2
  exit 1
fi
package_dir="$(dirname "$config")"
pc_dir="$(dirname "$pc_file")"

fail() {
  echo "$*" >&2
  exit 1
}

# configure_project SOURCE BINARY [ARGS...]: configures a CMake project that
# finds the installed package (named by its directory, which a cross
# toolchain's restricted search would not look in).
configure_project() {
  local project="$1" binary="$2"
  shift 2
  # shellcheck disable=SC2086  # flags are words
  "$cmake" -S "$project" -B "$binary" -G "$generator" --no-warn-unused-cli -DCMAKE_CXX_COMPILER="$cxx" \
    "${target_args[@]}" -Dscraper_DIR="$package_dir" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" "$@" >/dev/null
}

# pc PKG-CONFIG-ARGS...: pkg-config that sees the installed .pc files first,
# and the system's (OpenSSL's) after them.
pc() {
  PKG_CONFIG_PATH="$pc_dir" pkg-config "$@"
}

# pc_only PKG-CONFIG-ARGS...: pkg-config that sees only the installed .pc files.
pc_only() {
  PKG_CONFIG_LIBDIR="$pc_dir" PKG_CONFIG_PATH="" pkg-config "$@"
}

# run_program PROGRAM ARGS...: runs a built program (through the emulator).
run_program() {
  # shellcheck disable=SC2086  # the emulator command is words
  $run "$@"
}
