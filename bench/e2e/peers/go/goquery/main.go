// The scraper's job in Go with goquery: net/http fetches the page,
// goquery.NewDocumentFromReader parses it (golang.org/x/net/html beneath),
// and Find selects the context elements and the targets inside each.
// Output goes through one buffered writer.
package main

import (
	"github.com/PuerkitoBio/goquery"
	"golang.org/x/net/html"

	"scraperpeers/textform"
)

func main() {
	out, body := textform.Start()
	doc, err := goquery.NewDocumentFromReader(body)
	body.Close()
	if err != nil {
		textform.Fail(out, err)
	}
	textform.Report(out, func(d textform.Descriptor, found func(*html.Node)) {
		doc.Find(d.Context).Each(func(_ int, context *goquery.Selection) {
			context.Find(d.Tag).Each(func(_ int, target *goquery.Selection) {
				found(target.Get(0))
			})
		})
	})
}
