#!/usr/bin/env bash
# Compares what two builds of the reader make of the same pages: runs two
# tree_dump programs (bench/tree_dump.cpp) over the python3-doc and the
# synthetic page of parse_bench, the typical page, the committed page fuzz
# corpus and a few hostile pages made here, and reports every page whose
# dump, error output (source lines in traces aside) or exit status differs.
#
#   bench/compare_trees.sh OLD_TREE_DUMP NEW_TREE_DUMP [SIZE]
#
# SIZE is the size of the two benchmark pages (default 64 MiB).
set -euo pipefail
old="$1"
new="$2"
size="${3:-67108864}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

differ=0
checked=0
# Runs both on one set of arguments and compares stdout, stderr and status.
compare() {
  local label="$1"
  shift
  local a b
  a="$(
    set +e
    "$old" "$@" 2>"$work/old.err" | md5sum
    echo "status ${PIPESTATUS[0]}"
  )"
  b="$(
    set +e
    "$new" "$@" 2>"$work/new.err" | md5sum
    echo "status ${PIPESTATUS[0]}"
  )"
  checked=$((checked + 1))
  # A trace names source lines, which move with the code: compared without.
  sed -i 's/^\(src\/[^(]*\)([0-9]*)/\1(N)/' "$work/old.err" "$work/new.err"
  if [ "$a" != "$b" ] || ! cmp -s "$work/old.err" "$work/new.err"; then
    echo "DIFFERS: $label" >&2
    differ=$((differ + 1))
  fi
}

compare "docs $size" --docs "$size"
compare "links $size" --links "$size"
typical=/usr/share/doc/python3-doc/html/library/json.html
[ -f "$typical" ] && compare typical "$typical"

# Hostile pages: nesting past the call-depth limit, long runs without a
# refill byte, many and repeated attributes, broken markup of every kind.
python3 - "$work" <<'EOF'
import sys, pathlib
w = pathlib.Path(sys.argv[1]) / "hostile"
w.mkdir()
pages = {
    "deep_div": "<div>" * 5000,
    "deep_attrs": "<a href=x class='c'>" * 5000,
    "deep_li": "<ul><li>" * 2500,
    "below_limit": "<div>" * 900 + "<a href=\"/in\">deep</a>",
    "long_text": "x" * 3000000,
    "long_value": "<a href='" + "y" * 3000000 + "'>z</a>",
    "long_name": "<" + "n" * 100000 + " " + "k" * 100000 + "=v>",
    "many_attrs": "<p " + " ".join(f"a{i}=v{i}" for i in range(5000)) + ">t</p>",
    "repeated_attrs": "<p " + " ".join(f"href=v{i}" for i in range(3000)) + ">t</p>",
    "crlf": "<p a='1\r\n2\r3\n4'>a\r\nb\rc\nd</p>\r\n<!--x\r\ny-->\r<![CDATA[q\r\nr]]>",
    "nul": "<p>a\0b</p>" + "<a href='x\0y'>" ,
    "refs": "&amp;&lt;&gt;&quot;&apos;&#65;&#x41;&#X41;&#;&nbsp;&nbsp&zz;& &race;"
            "<a t='&amp;&nbsp;&#1234567890123;'>&#99999999999999999999;</a>",
    "broken": "</x><a/ ><a =x><b c d/><input checked/><?pi x?><!x<y>z><![cdata[q]]>"
              "<table><tr><td>1<td>2<tr><td>3</table><dl><dt>a<dd>b</dl></p></q>",
    "unterminated": "<!-- never closed <![CDATA[ never <? never <a href='never",
}
for name, text in pages.items():
    (w / name).write_bytes(text.encode("latin-1"))
EOF
for f in "$work"/hostile/*; do compare "hostile $(basename "$f")" "$f"; done
for f in "$root"/fuzz/corpus/fuzz_page/*; do compare "corpus $(basename "$f")" "$f"; done

echo "$checked pages compared, $differ differ" >&2
[ "$differ" -eq 0 ]
