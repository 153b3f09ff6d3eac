// The scraper's job in Go with golang.org/x/net/html: net/http fetches the
// page, html.Parse builds the tree, and a walk of the tree finds the
// elements. Output goes through one buffered writer.
package main

import (
	"golang.org/x/net/html"

	"scraperpeers/textform"
)

// findAll appends the elements below n named name, in document order.
func findAll(n *html.Node, name string, found []*html.Node) []*html.Node {
	for c := n.FirstChild; c != nil; c = c.NextSibling {
		if c.Type != html.ElementNode {
			continue
		}
		if c.Data == name {
			found = append(found, c)
		}
		found = findAll(c, name, found)
	}
	return found
}

func main() {
	out, body := textform.Start()
	root, err := html.Parse(body)
	body.Close()
	if err != nil {
		textform.Fail(out, err)
	}
	textform.Report(out, func(d textform.Descriptor, found func(*html.Node)) {
		for _, context := range findAll(root, d.Context, nil) {
			for _, target := range findAll(context, d.Tag, nil) {
				found(target)
			}
		}
	})
}
