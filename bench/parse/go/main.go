// The parser comparison's runner for Go's golang.org/x/net/html: html.Parse
// of each page from a bytes.Reader. The command line and the report are
// those of the C++ runners (../run_passes.h).
package main

import (
	"bytes"
	"fmt"
	"os"
	"strconv"
	"strings"
	"syscall"
	"time"

	"golang.org/x/net/html"
)

func micros(t syscall.Timeval) int64 { return t.Sec*1000000 + t.Usec }

// residentKb is the process's resident memory (/proc/self/statm), or -1.
func residentKb() int64 {
	data, err := os.ReadFile("/proc/self/statm")
	if err != nil {
		return -1
	}
	fields := strings.Fields(string(data))
	if len(fields) < 2 {
		return -1
	}
	pages, err := strconv.ParseInt(fields[1], 10, 64)
	if err != nil {
		return -1
	}
	return pages * int64(os.Getpagesize()) / 1024
}

func countNodes(root *html.Node) uint64 {
	var nodes uint64
	open := []*html.Node{root}
	for len(open) > 0 {
		n := open[len(open)-1]
		open = open[:len(open)-1]
		nodes++
		for c := n.FirstChild; c != nil; c = c.NextSibling {
			open = append(open, c)
		}
	}
	return nodes
}

func main() {
	args := os.Args[1:]
	passes := 1
	if len(args) >= 2 && args[0] == "--passes" {
		n, err := strconv.Atoi(args[1])
		if err != nil || n < 1 {
			fmt.Fprintf(os.Stderr, "--passes wants a number of at least 1, not %s\n", args[1])
			os.Exit(2)
		}
		passes = n
		args = args[2:]
	}
	if len(args) == 0 {
		fmt.Fprintf(os.Stderr, "usage: %s [--passes N] FILE...\n", os.Args[0])
		os.Exit(2)
	}
	pages := make([][]byte, len(args))
	bytesPerPass := 0
	for i, path := range args {
		data, err := os.ReadFile(path)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		pages[i] = data
		bytesPerPass += len(data)
	}

	var before, after syscall.Rusage
	var rssBefore, rssAfter int64
	var nodes uint64
	passNs := make([]int64, 0, passes)
	trees := make([]*html.Node, 0, len(pages))
	for pass := 0; pass < passes; pass++ {
		if pass == 0 {
			rssBefore = residentKb()
			syscall.Getrusage(syscall.RUSAGE_SELF, &before)
		}
		var total time.Duration
		for _, page := range pages {
			start := time.Now()
			root, err := html.Parse(bytes.NewReader(page))
			total += time.Since(start)
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			trees = append(trees, root)
		}
		passNs = append(passNs, total.Nanoseconds())
		if pass == 0 {
			syscall.Getrusage(syscall.RUSAGE_SELF, &after)
			rssAfter = residentKb()
			for _, root := range trees {
				nodes += countNodes(root)
			}
		}
		for i := range trees {
			trees[i] = nil
		}
		trees = trees[:0]
	}

	var out strings.Builder
	fmt.Fprintf(&out, "parser go-nethtml\nfiles %d\nbytes %d\npass_ns", len(pages), bytesPerPass)
	for _, ns := range passNs {
		fmt.Fprintf(&out, " %d", ns)
	}
	fmt.Fprintf(&out, "\nfirst_user_us %d\nfirst_sys_us %d\nfirst_minflt %d\nfirst_majflt %d\n",
		micros(after.Utime)-micros(before.Utime), micros(after.Stime)-micros(before.Stime),
		after.Minflt-before.Minflt, after.Majflt-before.Majflt)
	fmt.Fprintf(&out, "rss_before_kb %d\nrss_after_kb %d\nfirst_maxrss_kb %d\nnodes %d\n",
		rssBefore, rssAfter, after.Maxrss, nodes)
	os.Stdout.WriteString(out.String())
}
