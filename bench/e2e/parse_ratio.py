#!/usr/bin/python3
"""The HTML reader against libxml2's HTML parser: CPU time on the two 64 MB
pages of parse_bench, measured in alternating processes.

Run through scripts/bench, which builds parse_bench first. One parse_bench
process measures one parser on one page (a few repetitions, their median
CPU time per parse); the two parsers' processes alternate, A B B A, on the
same core, and the ratio is taken pair by pair. So both meet the same load
drift on a shared machine, and neither runs in a heap the other has just
used, which skews a single process that runs both.

Writes parse_ratio.json and parse_ratio.md to --out and, with --readme,
the block between the parse-ratio markers of that page.

Environment: BENCH_PARSE_PAIRS (pairs per page, default 6).
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

from harness import machine_line  # the machine named as the whole-run report names it

TARGET = 20.0  # parseHtml at least this many times as fast as libxml2
PAGES = [(0, "docs", "python3-doc, 64 MiB"), (1, "links", "synthetic, link-dense, 64 MiB")]
PARSERS = [("parse", "BM_ParseHtml", "parseHtml"),
           ("libxml2", "BM_Libxml2HtmlReadMemory", "libxml2 htmlReadMemory, recover")]


def log(*parts):
    print("[parse-ratio]", *parts, file=sys.stderr, flush=True)


def pinned_core():
    """The last core this process may run on: both parsers use the same one."""
    cores = sorted(os.sched_getaffinity(0))
    return cores[-1]


def cpu_seconds(bench, name, page_id, repetitions, core):
    """Median CPU time of one parse and the page's size in bytes, from one
    parse_bench process."""
    argv = ["taskset", "-c", str(core), bench,
            f"--benchmark_filter=^{name}/{page_id}/real_time$",
            f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
            "--benchmark_format=json"]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        raise RuntimeError(f"{name}/{page_id} failed: {done.stderr.strip()[-400:]}")
    report = json.loads(done.stdout)
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            if b.get("error_occurred"):
                raise RuntimeError(f"{name}/{page_id}: {b.get('error_message')}")
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            # Bytes per second are counted over real time (UseRealTime).
            page_bytes = round(b["bytes_per_second"] * b["real_time"] * unit)
            return b["cpu_time"] * unit, page_bytes
    raise RuntimeError(f"{name}/{page_id}: no median in the report")


def summarize(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "values": values}


def measure(bench, pairs, core):
    pages = []
    for page_id, key, label in PAGES:
        times = {k: [] for k, _, _ in PARSERS}
        ratios = []
        page_bytes = 0
        for i in range(pairs):
            # A B, then B A: neither parser always runs first.
            order = PARSERS if i % 2 == 0 else PARSERS[::-1]
            pair = {}
            for parser_key, name, _ in order:
                # libxml2 takes seconds a parse: three repetitions of one parse each.
                pair[parser_key], page_bytes = cpu_seconds(bench, name, page_id,
                                                           3 if parser_key == "libxml2" else 5, core)
                times[parser_key].append(pair[parser_key])
            ratios.append(pair["libxml2"] / pair["parse"])
            log(f"{key} pair {i + 1}/{pairs}: parseHtml {pair['parse'] * 1e3:.1f} ms, "
                f"libxml2 {pair['libxml2'] * 1e3:.0f} ms, {ratios[-1]:.1f}x")
        pages.append({"page": key, "label": label, "bytes": page_bytes,
                      "cpu": {k: summarize(v) for k, v in times.items()},
                      "ratio": summarize(ratios)})
    return pages


def fmt_ms(s):
    return f"{s * 1e3:.0f} ms" if s >= 0.1 else f"{s * 1e3:.1f} ms"


def table(results):
    rows = ["| Page | parseHtml CPU, median (min–max) | libxml2 CPU, median (min–max) "
            "| libxml2 ÷ parseHtml, median (min–max) | At least 20×? |",
            "|---|---|---|---|---|"]
    for p in results["pages"]:
        a, b, r = p["cpu"]["parse"], p["cpu"]["libxml2"], p["ratio"]
        verdict = "met" if r["median"] >= TARGET else "**missed**"
        rows.append(f"| {p['label']} | {fmt_ms(a['median'])} ({fmt_ms(a['min'])}–{fmt_ms(a['max'])}) "
                    f"| {fmt_ms(b['median'])} ({fmt_ms(b['min'])}–{fmt_ms(b['max'])}) "
                    f"| {r['median']:.1f}× ({r['min']:.1f}–{r['max']:.1f}) | {verdict} |")
    return "\n".join(rows)


def describe(results):
    return (f"Measured on {results['date']} ({results['machine']}, commit {results['commit']}): "
            f"{results['pairs']} pair{'s' if results['pairs'] != 1 else ''} of parse_bench "
            "processes per page, one parser each, "
            f"alternating A B B A on core {results['core']}; each process reports the median "
            "CPU time of its repetitions (five parses of parseHtml, three of libxml2), and the "
            "ratio is taken pair by pair.")


def write_reports(results, out_dir, readme):
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "parse_ratio.json").write_text(json.dumps(results, indent=1) + "\n")
    md = ["# The reader against libxml2", "", describe(results), "", table(results), ""]
    (out_dir / "parse_ratio.md").write_text("\n".join(md))
    if not readme:
        return
    text = readme.read_text()
    begin, end = text.find("<!-- parse-ratio-begin -->"), text.find("<!-- parse-ratio-end -->")
    if begin < 0 or end < begin:
        log(f"{readme} has no parse-ratio markers: left unchanged")
        return
    end += len("<!-- parse-ratio-end -->")
    block = ["<!-- parse-ratio-begin -->", "`./scripts/bench` regenerates this table. "
             + describe(results), "", table(results), "<!-- parse-ratio-end -->"]
    readme.write_text(text[:begin] + "\n".join(block) + text[end:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--parse-bench", required=True, help="the built parse_bench")
    parser.add_argument("--out", required=True, help="folder for parse_ratio.{json,md}")
    parser.add_argument("--readme", help="page whose parse-ratio block is rewritten")
    args = parser.parse_args()
    pairs = max(1, int(os.environ.get("BENCH_PARSE_PAIRS", "6")))
    core = pinned_core()
    here = pathlib.Path(__file__).resolve().parent
    commit = subprocess.run(["git", "-C", str(here), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    results = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "machine": machine_line(), "commit": commit, "pairs": pairs, "core": core,
               "pages": measure(str(pathlib.Path(args.parse_bench).resolve()), pairs, core)}
    write_reports(results, pathlib.Path(args.out),
                  pathlib.Path(args.readme) if args.readme else None)
    log(f"wrote {pathlib.Path(args.out) / 'parse_ratio.md'}")


if __name__ == "__main__":
    main()
