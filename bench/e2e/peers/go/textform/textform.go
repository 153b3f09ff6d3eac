// Package textform writes what the scraper writes, for a tree that
// golang.org/x/net/html built: the prompt and address lines, the descriptor
// list, and per descriptor its header line and every found element in the
// scraper's indented markup form, with its "found key: " line.
//
// The element form follows the scraper's rules: elements open a new line
// unless an ancestor holds text, two spaces per level, " />" for an element
// without children, comments as "<!-- ... -->", and attributes in the order
// of the scraper's attribute table (linear probing over 64 slots, doubled
// as it fills, homed by the low bits of MurmurHash3). A doctype is dropped;
// everything else the parser made is written as it made it, so where its
// tree differs from the scraper's, the output differs too.
package textform

import (
	"bufio"
	"fmt"
	"io"
	"math/bits"
	"net/http"
	"os"
	"strconv"
	"strings"

	"golang.org/x/net/html"
)

// Descriptor is one compiled-in search: Tag elements inside Context
// elements, tested for the attribute Attr.
type Descriptor struct {
	Name, Tag, Context, Attr string
}

// Descriptors is the scraper's compiled-in list, in its order.
var Descriptors = []Descriptor{
	{"alink", "a", "div", "href"},
	{"anotherlin", "a", "div", "href"},
	{"anotherlin", "a", "div", "href"},
	{"anotherlin", "sdfga", "didfgv", "hdsfgref"},
}

// Header is the text form of one descriptor, as its header line holds it.
func (d Descriptor) Header() string {
	return fmt.Sprintf(`(name: "%s", html_tag: "%s", html_context_tag: "%s", contains_string: "", attrs: "%s")`,
		d.Name, d.Tag, d.Context, d.Attr)
}

// ListLine is the line printed for the whole list before the searches.
func ListLine() string {
	parts := make([]string, len(Descriptors))
	for i, d := range Descriptors {
		parts[i] = d.Header()
	}
	return "(desc: @[" + strings.Join(parts, ", ") + "])"
}

// ReadAddress prints the prompt, reads one line from standard input (its
// LF or CR LF removed) and echoes it, as the scraper does.
func ReadAddress(out *bufio.Writer) string {
	out.WriteString("URL:\n")
	line, err := bufio.NewReader(os.Stdin).ReadString('\n')
	if err != nil && err != io.EOF {
		Fail(out, err)
	}
	line = strings.TrimSuffix(line, "\n")
	line = strings.TrimSuffix(line, "\r")
	out.WriteString("given url is: " + line + "\n")
	return line
}

// Fail writes what is buffered, then the error to standard error, and
// ends with status 1.
func Fail(out *bufio.Writer, err error) {
	out.Flush()
	fmt.Fprintln(os.Stderr, err)
	os.Exit(1)
}

// Report writes the descriptor list and, per descriptor, its header line;
// search hands each element it finds for that descriptor to found, which
// writes its lines. Then it flushes the output.
func Report(out *bufio.Writer, search func(d Descriptor, found func(*html.Node))) {
	out.WriteString(ListLine() + "\n")
	var w Writer
	for i, d := range Descriptors {
		out.WriteString("descriptor " + strconv.Itoa(i) + " content: " + d.Header() + "\n")
		search(d, func(n *html.Node) { w.Found(out, n, d) })
	}
	out.Flush()
}

// Start makes the buffered standard output, prompts for the address and
// fetches it with net/http: the output, and the response body to parse. A
// failed fetch or a status other than 2xx ends the run.
func Start() (*bufio.Writer, io.ReadCloser) {
	out := bufio.NewWriterSize(os.Stdout, 1<<16)
	url := ReadAddress(out)
	response, err := http.Get(url)
	if err != nil {
		Fail(out, err)
	}
	if response.StatusCode/100 != 2 {
		Fail(out, fmt.Errorf("%s: %s", url, response.Status))
	}
	return out, response.Body
}

func murmur3(key string) uint32 {
	const c1, c2 = 0xcc9e2d51, 0x1b873593
	var h uint32
	n := len(key)
	i := 0
	for ; i+4 <= n; i += 4 {
		k := uint32(key[i]) | uint32(key[i+1])<<8 | uint32(key[i+2])<<16 | uint32(key[i+3])<<24
		k *= c1
		k = bits.RotateLeft32(k, 15)
		k *= c2
		h ^= k
		h = bits.RotateLeft32(h, 13)
		h = h*5 + 0xe6546b64
	}
	var k uint32
	switch n - i {
	case 3:
		k ^= uint32(key[i+2]) << 16
		fallthrough
	case 2:
		k ^= uint32(key[i+1]) << 8
		fallthrough
	case 1:
		k ^= uint32(key[i])
		k *= c1
		k = bits.RotateLeft32(k, 15)
		k *= c2
		h ^= k
	}
	h ^= uint32(n)
	h ^= h >> 16
	h *= 0x85ebca6b
	h ^= h >> 13
	h *= 0xc2b2ae35
	h ^= h >> 16
	return h
}

type attr struct{ key, value string }

// slotOrder gives the attributes in the order the scraper's table visits
// them: each put in page order, a repeated name replacing the value.
func slotOrder(attrs []html.Attribute) []attr {
	var entries []attr
	slots := make([]int, 64)
	for i := range slots {
		slots[i] = -1
	}
	insert := func(slots []int, index int) {
		mask := uint32(len(slots) - 1)
		h := murmur3(entries[index].key) & mask
		for slots[h] >= 0 {
			h = (h + 1) & mask
		}
		slots[h] = index
	}
	for _, a := range attrs {
		key := a.Key
		if a.Namespace != "" {
			key = a.Namespace + ":" + a.Key
		}
		mask := uint32(len(slots) - 1)
		h := murmur3(key) & mask
		found := -1
		for slots[h] >= 0 {
			if entries[slots[h]].key == key {
				found = slots[h]
				break
			}
			h = (h + 1) & mask
		}
		if found >= 0 {
			entries[found].value = a.Val
			continue
		}
		if n := len(entries); len(slots)*2 < n*3 || len(slots)-n < 4 {
			grown := make([]int, len(slots)*2)
			for i := range grown {
				grown[i] = -1
			}
			for _, index := range slots {
				if index >= 0 {
					insert(grown, index)
				}
			}
			slots = grown
		}
		entries = append(entries, attr{key, a.Val})
		insert(slots, len(entries)-1)
	}
	ordered := make([]attr, 0, len(entries))
	for _, index := range slots {
		if index >= 0 {
			ordered = append(ordered, entries[index])
		}
	}
	return ordered
}

// Writer builds element forms into one buffer that it reuses.
type Writer struct {
	buf []byte
}

func (w *Writer) escaped(s string, apostrophe bool) {
	for i := 0; i < len(s); i++ {
		switch c := s[i]; c {
		case '<':
			w.buf = append(w.buf, "&lt;"...)
		case '>':
			w.buf = append(w.buf, "&gt;"...)
		case '&':
			w.buf = append(w.buf, "&amp;"...)
		case '"':
			w.buf = append(w.buf, "&quot;"...)
		case '\'':
			if apostrophe {
				w.buf = append(w.buf, "&apos;"...)
			} else {
				w.buf = append(w.buf, c)
			}
		default:
			w.buf = append(w.buf, c)
		}
	}
}

func (w *Writer) indent(indent int, newLines bool) {
	if newLines {
		w.buf = append(w.buf, '\n')
	}
	for i := 0; i < indent; i++ {
		w.buf = append(w.buf, ' ')
	}
}

func printed(n *html.Node) bool {
	return n.Type == html.TextNode || n.Type == html.CommentNode || n.Type == html.ElementNode ||
		n.Type == html.RawNode
}

func (w *Writer) node(n *html.Node, indent int, newLines, afterText bool) {
	switch n.Type {
	case html.TextNode:
		w.escaped(n.Data, true)
		return
	case html.RawNode:
		w.buf = append(w.buf, n.Data...)
		return
	case html.CommentNode:
		w.buf = append(w.buf, "<!-- "...)
		w.escaped(n.Data, true)
		w.buf = append(w.buf, " -->"...)
		return
	case html.ElementNode:
	default:
		return
	}
	if indent > 0 && !afterText {
		w.indent(indent, newLines)
	}
	mixed, children := false, false
	for c := n.FirstChild; c != nil; c = c.NextSibling {
		if printed(c) {
			children = true
		}
		if c.Type == html.TextNode || c.Type == html.RawNode {
			mixed = true
		}
	}
	childNewLines := newLines && !mixed
	w.buf = append(w.buf, '<')
	w.buf = append(w.buf, n.Data...)
	if len(n.Attr) > 0 {
		for _, a := range slotOrder(n.Attr) {
			w.buf = append(w.buf, ' ')
			w.buf = append(w.buf, a.key...)
			w.buf = append(w.buf, `="`...)
			w.escaped(a.value, false)
			w.buf = append(w.buf, '"')
		}
	}
	if !children {
		w.buf = append(w.buf, " />"...)
		return
	}
	childIndent := indent + 2
	if mixed {
		childIndent = indent
	}
	w.buf = append(w.buf, '>')
	prevText := false
	for c := n.FirstChild; c != nil; c = c.NextSibling {
		if !printed(c) {
			continue
		}
		w.node(c, childIndent, childNewLines, prevText)
		prevText = c.Type == html.TextNode || c.Type == html.RawNode
	}
	if !mixed {
		w.indent(indent, newLines)
	}
	w.buf = append(w.buf, "</"...)
	w.buf = append(w.buf, n.Data...)
	w.buf = append(w.buf, '>')
}

// Found writes the line of one found element, and its "found key: " line
// when it carries the descriptor's attribute.
func (w *Writer) Found(out *bufio.Writer, n *html.Node, d Descriptor) {
	w.buf = w.buf[:0]
	w.node(n, 0, true, false)
	w.buf = append(w.buf, '\n')
	out.Write(w.buf)
	for _, a := range n.Attr {
		key := a.Key
		if a.Namespace != "" {
			key = a.Namespace + ":" + a.Key
		}
		if key == d.Attr {
			out.WriteString("found key: " + d.Attr + "\n")
			break
		}
	}
}
