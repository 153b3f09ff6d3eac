#!/bin/sh
# Checks the hardening of a built executable from its ELF headers:
# immediate binding (BIND_NOW), a read-only-after-relocation segment
# (GNU_RELRO), a position-independent executable, and the stack protector's
# failure routine among its imports.
#
#   binary_hardening_check.sh READELF BINARY
#
# Exits 77 (skipped) when READELF is empty or not there, as in a cross
# build without the target's binutils.
set -u
readelf=$1
binary=$2
if [ -z "$readelf" ] || ! command -v "$readelf" >/dev/null 2>&1; then
  echo "no readelf for the target: hardening not checked"
  exit 77
fi

status=0
fail() {
  echo "FAIL: $1"
  status=1
}

dynamic=$("$readelf" --wide --dynamic "$binary") || fail "readelf --dynamic $binary"
segments=$("$readelf" --wide --program-headers "$binary") || fail "readelf --program-headers"
header=$("$readelf" --wide --file-header "$binary") || fail "readelf --file-header"
symbols=$("$readelf" --wide --dyn-syms "$binary") || fail "readelf --dyn-syms"

# BIND_NOW shows as its own entry or as the NOW flag of FLAGS_1.
echo "$dynamic" | grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' ||
  fail "no BIND_NOW: link with -Wl,-z,now"
echo "$segments" | grep -Eq '^[[:space:]]*GNU_RELRO[[:space:]]' ||
  fail "no GNU_RELRO segment: link with -Wl,-z,relro"
echo "$header" | grep -Eq 'Type:[[:space:]]+DYN' && echo "$dynamic" | grep -Eq '\(FLAGS_1\).*PIE' ||
  fail "not a position-independent executable"
echo "$symbols" | grep -Eq '[[:space:]]UND[[:space:]]+__stack_chk_fail(@|[[:space:]]|$)' ||
  fail "no __stack_chk_fail import: compile with -fstack-protector-strong"

[ "$status" = 0 ] && echo "hardened: BIND_NOW, GNU_RELRO, PIE, __stack_chk_fail ($binary)"
exit "$status"
