#!/usr/bin/python3
"""The scraper's job the way most people would write it in Python: urllib
fetches the page, BeautifulSoup (html.parser) builds the tree.

Like the scraper it prints "URL:", reads the address from standard input and
echoes it, then prints the same kind of lines as often: for each of the
three a-in-div descriptors, every a below every div (twice when divs nest),
the element's markup and a "found key: href" line when it carries href; then
the search of the fourth descriptor. Output goes through print() with
Python's default buffering.
"""
import sys
import urllib.request

from bs4 import BeautifulSoup

DESCRIPTORS = [("a", "div", "href")] * 3 + [("sdfga", "didfgv", "hdsfgref")]


def main():
    print("URL:")
    url = sys.stdin.readline().rstrip("\r\n")
    print("given url is: " + url)
    with urllib.request.urlopen(url) as response:
        body = response.read()
    soup = BeautifulSoup(body, "html.parser")
    print(DESCRIPTORS)
    for index, (tag, context, attribute) in enumerate(DESCRIPTORS):
        print(f"descriptor {index} content: {tag} in {context}, {attribute}")
        for holder in soup.find_all(context):
            for found in holder.find_all(tag):
                print(found)
                if found.has_attr(attribute):
                    print("found key: " + attribute)


if __name__ == "__main__":
    main()
