// The scraper's job in Go with golang.org/x/net/html: net/http fetches the
// page, html.Parse builds the tree, and a walk of the tree finds the
// elements. Output goes through one buffered writer.
package main

import (
	"bufio"
	"net/http"
	"os"
	"strconv"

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
	out := bufio.NewWriterSize(os.Stdout, 1<<16)
	defer out.Flush()
	url := textform.ReadAddress(out)
	response, err := http.Get(url)
	if err != nil {
		out.Flush()
		textform.Fail(err)
	}
	root, err := html.Parse(response.Body)
	response.Body.Close()
	if err != nil {
		out.Flush()
		textform.Fail(err)
	}
	out.WriteString(textform.ListLine() + "\n")
	var w textform.Writer
	for i, d := range textform.Descriptors {
		out.WriteString("descriptor " + strconv.Itoa(i) + " content: " + d.Header() + "\n")
		for _, context := range findAll(root, d.Context, nil) {
			for _, target := range findAll(context, d.Tag, nil) {
				w.Found(out, target, d)
			}
		}
	}
}
