// The scraper's job in Go with goquery: net/http fetches the page,
// goquery.NewDocumentFromReader parses it (golang.org/x/net/html beneath),
// and Find selects the context elements and the targets inside each.
// Output goes through one buffered writer.
package main

import (
	"bufio"
	"net/http"
	"os"
	"strconv"

	"github.com/PuerkitoBio/goquery"

	"scraperpeers/textform"
)

func main() {
	out := bufio.NewWriterSize(os.Stdout, 1<<16)
	defer out.Flush()
	url := textform.ReadAddress(out)
	response, err := http.Get(url)
	if err != nil {
		out.Flush()
		textform.Fail(err)
	}
	doc, err := goquery.NewDocumentFromReader(response.Body)
	response.Body.Close()
	if err != nil {
		out.Flush()
		textform.Fail(err)
	}
	out.WriteString(textform.ListLine() + "\n")
	var w textform.Writer
	for i, d := range textform.Descriptors {
		out.WriteString("descriptor " + strconv.Itoa(i) + " content: " + d.Header() + "\n")
		doc.Find(d.Context).Each(func(_ int, context *goquery.Selection) {
			context.Find(d.Tag).Each(func(_ int, target *goquery.Selection) {
				w.Found(out, target.Get(0), d)
			})
		})
	}
}
