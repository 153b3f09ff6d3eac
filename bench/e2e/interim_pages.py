#!/usr/bin/python3
"""Stand-in page set for the end-to-end benchmark, used only while
bench/make_pages is not in the tree: writes docs.html, links.html and
typical.html into the directory given as the only argument.

docs.html: Debian's python3-doc HTML concatenated in sorted file order, with
the doctype of every page but the first removed (libxml2 drops everything
after a second one), repeated up to 64 MiB. links.html: link-dense markup from
a fixed seed. typical.html: the documentation page closest to 100 KB.
"""
import pathlib
import random
import re
import sys

DOCS = pathlib.Path("/usr/share/doc/python3/html")
SIZE = 64 * 1024 * 1024
DOCTYPE = re.compile(rb"<!DOCTYPE[^>]*>", re.IGNORECASE)


def doc_pages():
    return sorted(p for p in DOCS.rglob("*.html") if p.is_file())


def write_docs(path):
    pages = doc_pages()
    parts, size, first = [], 0, True
    while size < SIZE:
        for page in pages:
            data = page.read_bytes()
            if not first:
                data = DOCTYPE.sub(b"", data, count=1)
            first = False
            parts.append(data)
            size += len(data)
            if size >= SIZE:
                break
    path.write_bytes(b"".join(parts)[:SIZE])


def write_links(path):
    rng = random.Random(20240601)
    words = ["alpha", "beta", "gamma", "delta", "module", "index", "page", "link", "news"]
    out = [b"<!DOCTYPE html>\n<html><head><title>links</title></head><body>\n"]
    size = len(out[0])
    while size < SIZE - 64:
        depth = rng.randint(1, 3)
        piece = ["<div class=\"box\">" for _ in range(depth)]
        for _ in range(rng.randint(3, 12)):
            word = rng.choice(words)
            if rng.random() < 0.9:
                piece.append(f"<a href=\"/{word}/{rng.randint(0, 99999)}.html\">{word}</a> ")
            else:
                piece.append(f"<a name=\"{word}\">{word}</a> ")
        piece.extend("</div>\n" for _ in range(depth))
        block = "".join(piece).encode()
        out.append(block)
        size += len(block)
    out.append(b"</body></html>\n")
    path.write_bytes(b"".join(out))


def write_typical(path):
    best = min(doc_pages(), key=lambda p: abs(p.stat().st_size - 100_000))
    path.write_bytes(best.read_bytes())


def main():
    target = pathlib.Path(sys.argv[1])
    target.mkdir(parents=True, exist_ok=True)
    write_docs(target / "docs.html")
    write_links(target / "links.html")
    write_typical(target / "typical.html")


if __name__ == "__main__":
    main()
