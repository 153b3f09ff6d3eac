#!/usr/bin/python3
"""The scraper's job as a shell user would put it together: curl fetches the
page into this filter, which reads it with lxml (libxml2's HTML parser).

It prints the same kind of lines as the scraper, as often: for each of the
three a-in-div descriptors, every a below every div (twice when divs nest),
the element's markup and a "found key: href" line when it carries href; then
the search of the fourth descriptor. Output goes through print() with
Python's default buffering.
"""
import sys

import lxml.html

DESCRIPTORS = [("a", "div", "href")] * 3 + [("sdfga", "didfgv", "hdsfgref")]


def main():
    body = sys.stdin.buffer.read()
    # huge_tree: libxml2 otherwise refuses text nodes and depths that large
    # real pages reach.
    parser = lxml.html.HTMLParser(huge_tree=True)
    root = lxml.html.document_fromstring(body, parser=parser)
    print(DESCRIPTORS)
    for index, (tag, context, attribute) in enumerate(DESCRIPTORS):
        print(f"descriptor {index} content: {tag} in {context}, {attribute}")
        for holder in root.iter(context):
            for found in holder.iterdescendants(tag):
                print(lxml.html.tostring(found, encoding="unicode", with_tail=False))
                if found.get(attribute) is not None:
                    print("found key: " + attribute)


if __name__ == "__main__":
    main()
