#!/usr/bin/python3
"""The reader against the strongest parsers we can build here, parse only,
as a user's process runs it: one parser per process, the first parse of a
fresh process as the headline.

Each measurement is one process of a runner (run_passes.h: the input read
first, untimed; then passes over it, each timed parse into memory the
process keeps until the pass ends), started under rusage_exec for its peak
resident memory and CPU time. The parsers' processes alternate in rounds:
round r runs every parser once, in an order rotated by r and reversed in
odd rounds, so that every parser meets the same drift of a shared machine.
Each 64 MiB input is measured twice: with transparent huge pages as the
system sets them, and with them off for the process (PR_SET_THP_DISABLE).

Writes parse_compare.json and parse_compare.md to --out and, with
--readme / --top-readme, the blocks between the parse-compare markers of
those pages. The kept-heap figure of parse_ratio.py (parse_bench, repeated
parses in one process whose allocator keeps freed memory) is shown as a
line of its own when --kept-heap names its JSON.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1e6  # MB/s are decimal megabytes per second

TYPICAL = pathlib.Path("/usr/share/doc/python3-doc/html/library/json.html")
# Real pages from Debian's documentation packages, three generators:
# PostgreSQL's DocBook pages, Node.js's API pages (less all.html, which is
# the others concatenated) and the Debian Reference.
CORPUS_ROOTS = [pathlib.Path("/usr/share/doc/postgresql-doc-15/html"),
                pathlib.Path("/usr/share/doc/nodejs/api"),
                pathlib.Path("/usr/share/doc/debian-reference-en/docs")]
CORPUS_LEFT_OUT = {"all.html"}

# key, label, executable in the runners folder. The reader comes first; its
# other builds (--also-reader) follow it.
PEERS = [("go-nethtml", "Go x/net/html", "parse_run_go"),
         ("html5ever-tokenizer", "html5ever, tokenizer alone", "parse_run_html5ever_tokenizer"),
         ("libxml2", "libxml2 `htmlReadMemory`", "parse_run_libxml2"),
         ("html5ever-rcdom", "html5ever with rcdom", "parse_run_html5ever_rcdom"),
         ("gumbo", "Gumbo", "parse_run_gumbo"),
         ("floor", "floor: count `<` with memchr", "parse_run_floor")]
# The parsers the targets are set against (the floor is not one).
REAL_PEERS = ["go-nethtml", "html5ever-tokenizer", "libxml2", "html5ever-rcdom", "gumbo"]

TARGET_LIBXML2 = 8.0      # this reader at least this many times libxml2's speed
TARGET_FASTEST = 4.0      # ... and the fastest other parser's
TARGET_SPREAD = 1.3       # slowest of the processes within this of the fastest
TARGET_PEAK = 1.8         # peak RSS at most this many times a 64 MiB page


def log(*parts):
    print("[parse-compare]", *parts, file=sys.stderr, flush=True)


def corpus_files():
    files = []
    for root in CORPUS_ROOTS:
        if root.is_dir():
            files += [p for p in root.rglob("*.html")
                      if p.is_file() and p.name not in CORPUS_LEFT_OUT]
    return sorted({str(p.resolve()) for p in files})


def inputs(pages_dir):
    """key, label, short label, files, passes, large."""
    found = []
    if TYPICAL.is_file():
        found.append(("typical", f"python3-doc `library/json.html`, {TYPICAL.stat().st_size / 1e3:.0f} KB",
                      "json.html", [str(TYPICAL)], 50, False))
    corpus = corpus_files()
    if corpus:
        size = sum(os.path.getsize(f) for f in corpus)
        found.append(("corpus", f"{len(corpus):,} real pages (PostgreSQL, Node.js, Debian Reference docs), "
                      f"{size / 1e6:.1f} MB", f"{len(corpus):,} pages", corpus, 5, False))
    for key, name, label in [("docs", "docs.html", "python3-doc pages, 64 MiB"),
                             ("links", "links.html", "synthetic page, 64 MiB")]:
        path = pages_dir / name
        if path.is_file():
            found.append((key, label, label, [str(path)], 3, True))
    return found


def run_one(launcher, runner, files, passes, thp_off, timeout):
    """One process: the runner's report and rusage_exec's, as dicts."""
    with tempfile.NamedTemporaryFile(prefix="parse-compare-", delete=False) as f:
        report = f.name
    try:
        argv = [launcher] + (["--thp-disable"] if thp_off else []) + \
               [report, runner, "--passes", str(passes)] + files
        done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError(f"{runner} exited {done.returncode}: {done.stderr.strip()[-400:]}")
        usage_fields = pathlib.Path(report).read_text().split()
        usage = dict(zip(usage_fields[0::2], (int(v) for v in usage_fields[1::2])))
    finally:
        os.unlink(report)
    out = {}
    for line in done.stdout.splitlines():
        key, _, rest = line.partition(" ")
        out[key] = rest
    ns = [int(v) for v in out["pass_ns"].split()]
    bytes_ = int(out["bytes"])
    return {
        "bytes": bytes_, "files": int(out["files"]), "pass_ns": ns,
        "first_user_us": int(out["first_user_us"]), "first_sys_us": int(out["first_sys_us"]),
        "first_minflt": int(out["first_minflt"]), "first_majflt": int(out["first_majflt"]),
        "rss_before_kb": int(out["rss_before_kb"]), "rss_after_kb": int(out["rss_after_kb"]),
        "nodes": int(out["nodes"]), "peak_rss_kb": max(int(out["first_maxrss_kb"]), int(out["rss_after_kb"])),
        "process_peak_rss_kb": usage["maxrss_kb"], "proc_user_us": usage["utime_us"],
        "proc_sys_us": usage["stime_us"], "proc_minflt": usage.get("minflt", 0),
    }


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def summarize(processes):
    """Figures over one parser's processes of one input and setting."""
    b = processes[0]["bytes"]
    first = [b / (p["pass_ns"][0] / 1e9) / MB for p in processes]
    warm = [b / (statistics.median(p["pass_ns"][1:]) / 1e9) / MB
            for p in processes if len(p["pass_ns"]) > 1]
    mean = [b * len(p["pass_ns"]) / (sum(p["pass_ns"]) / 1e9) / MB for p in processes]
    first_ms = [p["pass_ns"][0] / 1e6 for p in processes]
    user = [p["first_user_us"] / 1e3 for p in processes]
    sys_ = [p["first_sys_us"] / 1e3 for p in processes]
    sys_share = [s / (u + s) if u + s > 0 else 0.0 for u, s in zip(user, sys_)]
    proc_sys_share = [p["proc_sys_us"] / max(1, p["proc_user_us"] + p["proc_sys_us"])
                      for p in processes]
    return {
        "processes": len(processes), "bytes": b, "files": processes[0]["files"],
        "passes": len(processes[0]["pass_ns"]),
        "first_mbs": spread(first), "warm_mbs": spread(warm) if warm else None,
        "mean_mbs": spread(mean), "first_ms": spread(first_ms),
        "slowest_over_fastest": max(first_ms) / min(first_ms),
        "slowest_over_fastest_mean": max(mean) / min(mean),
        "first_user_ms": spread(user), "first_sys_ms": spread(sys_),
        "first_sys_share": spread(sys_share), "process_sys_share": spread(proc_sys_share),
        "first_minflt": spread([p["first_minflt"] for p in processes]),
        "rss_added_per_byte": spread([(p["rss_after_kb"] - p["rss_before_kb"]) * 1024 / b
                                      for p in processes]),
        "peak_rss_mib": spread([p["peak_rss_kb"] / 1024 for p in processes]),
        "process_peak_rss_mib": spread([p["process_peak_rss_kb"] / 1024 for p in processes]),
        "peak_over_input": spread([p["peak_rss_kb"] * 1024 / b for p in processes]),
        "nodes": sorted({p["nodes"] for p in processes}),
    }


def measure(parsers, the_inputs, launcher, rounds, thp_off_too, timeout):
    results = []
    for key, label, short, files, passes, large in the_inputs:
        settings = ["system"] + (["off"] if large and thp_off_too else [])
        for thp in settings:
            load_start = os.getloadavg()[0]
            runs = {p["key"]: [] for p in parsers}
            for r in range(rounds):
                order = parsers[r % len(parsers):] + parsers[:r % len(parsers)]
                if r % 2 == 1:
                    order = order[::-1]
                for p in order:
                    runs[p["key"]].append(run_one(launcher, p["path"], files, passes,
                                                  thp == "off", timeout))
                reader_ms = runs["reader"][-1]["pass_ns"][0] / 1e6
                log(f"{key} (THP {thp}) round {r + 1}/{rounds}: reader first parse {reader_ms:.1f} ms")
            entry = {"input": key, "label": label, "short": short, "thp": thp,
                     "load_start": load_start, "load_end": os.getloadavg()[0],
                     "parsers": {k: summarize(v) for k, v in runs.items()},
                     "raw": runs}
            # Per round: this reader's first-parse speed over each parser's, same round.
            entry["round_ratios"] = {
                k: spread([(runs[k][i]["pass_ns"][0]) / runs["reader"][i]["pass_ns"][0]
                           for i in range(rounds)])
                for k in runs if k != "reader"}
            results.append(entry)
    return results


def fmt_mbs(v):
    return f"{v:,.0f}" if v >= 10 else f"{v:.1f}"


def fmt_ratio(v):
    return f"{v:.1f}×" if v < 100 else f"{v:.0f}×"


def fmt_ms(v):
    return f"{v:.0f} ms" if v >= 100 else (f"{v:.1f} ms" if v >= 1 else f"{v:.2f} ms")


def speed_cell(key, speed, reader_speed):
    """A parser's MB/s with this reader's lead over it; for the floor, the
    share of the floor's speed that this reader reaches."""
    if key == "reader":
        return f"**{fmt_mbs(speed)}**"
    if key == "floor":
        return f"{fmt_mbs(speed)} (this reader at {reader_speed / speed * 100:.0f}%)"
    return f"{fmt_mbs(speed)} ({fmt_ratio(reader_speed / speed)})"


def headline_columns(results):
    """(entry, figure, heading) for the headline table: the first parse of
    every input with the system's huge-page setting, and for the inputs
    made of small pages also the mean of the process's passes."""
    cols = []
    for e in results:
        if e["thp"] != "system":
            continue
        passes = e["parsers"]["reader"]["passes"]
        cols.append((e, "first_mbs", f"{e['short']}, first {'parse' if e['input'] != 'corpus' else 'pass'}"))
        if e["input"] in ("typical", "corpus"):
            cols.append((e, "mean_mbs", f"{e['short']}, mean of {passes} passes"))
    return cols


def headline_table(results, parsers, kept):
    cols = headline_columns(results)
    rows = ["| Parser | " + " | ".join(h for _, _, h in cols) + " |",
            "|---|" + "---|" * len(cols)]
    for p in parsers:
        cells = []
        for e, fig, _ in cols:
            s = e["parsers"][p["key"]][fig]["median"]
            cells.append(speed_cell(p["key"], s, e["parsers"]["reader"][fig]["median"]))
        rows.append(f"| {p['label']} | " + " | ".join(cells) + " |")
    off = {e["input"]: e for e in results if e["thp"] == "off"}
    if off:
        cells = []
        for e, fig, _ in cols:
            o = off.get(e["input"]) if fig == "first_mbs" else None
            cells.append(f"{fmt_mbs(o['parsers']['reader'][fig]['median'])}" if o else "")
        rows.append("| this reader, huge pages off for the process (PR_SET_THP_DISABLE) | "
                    + " | ".join(cells) + " |")
    if kept:
        cells = []
        for e, fig, _ in cols:
            k = kept.get(e["input"]) if fig == "first_mbs" else None
            cells.append(f"{fmt_mbs(k['parse'])} (libxml2 {fmt_mbs(k['libxml2'])})" if k else "")
        rows.append("| this reader, kept heap (parse_bench: CPU time, median of repeated parses "
                    "in one process that keeps freed memory) | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def detail_table(results, parsers):
    rows = ["| Input | THP | Parser | First parse, MB/s, median (min–max) | Warm repeats, MB/s "
            "| Slowest ÷ fastest | This reader's lead on the first parse, round by round | Peak RSS (÷ input) "
            "| Process sys share | Nodes |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for e in results:
        for p in parsers:
            s = e["parsers"][p["key"]]
            f, w = s["first_mbs"], s["warm_mbs"]
            lead = ""
            if p["key"] == "floor":
                rr = e["round_ratios"]["floor"]
                lead = (f"at {rr['median'] * 100:.0f}% of it ({rr['min'] * 100:.0f}–"
                        f"{rr['max'] * 100:.0f}%)")
            elif p["key"] != "reader":
                rr = e["round_ratios"][p["key"]]
                lead = f"{fmt_ratio(rr['median'])} ({rr['min']:.1f}–{rr['max']:.1f})"
            warm = f"{fmt_mbs(w['median'])} ({fmt_mbs(w['min'])}–{fmt_mbs(w['max'])})" if w else ""
            nodes = ", ".join(f"{n:,}" for n in s["nodes"])
            rows.append(
                f"| {e['short']} | {e['thp']} | {p['label']} "
                f"| {fmt_mbs(f['median'])} ({fmt_mbs(f['min'])}–{fmt_mbs(f['max'])}) | {warm} "
                f"| {s['slowest_over_fastest']:.2f}× | {lead} "
                f"| {fmt_peak(s, e)} "
                f"| {s['process_sys_share']['median'] * 100:.0f}% | {nodes} |")
    return "\n".join(rows)


def fmt_peak(s, e):
    mib = s["peak_rss_mib"]["median"]
    text = f"{mib:,.0f} MiB" if mib >= 100 else f"{mib:.1f} MiB"
    if e["input"] in ("docs", "links"):
        text += f" ({s['peak_over_input']['median']:.2f}×)"
    return text


def fmt_share(s):
    """The kernel's share of the first pass's CPU time; a pass of under 10 ms
    is below what getrusage resolves."""
    if s["first_user_ms"]["median"] + s["first_sys_ms"]["median"] < 10:
        return "(too short to tell)"
    sh = s["first_sys_share"]
    return f"{sh['median'] * 100:.0f}% ({sh['min'] * 100:.0f}–{sh['max'] * 100:.0f}%)"


def reader_table(results, label="reader"):
    rows = ["| Input | THP | First parse, median (min–max) | Slowest ÷ fastest | User | Sys "
            "| Sys share | Page faults (minor) | New resident memory per input byte | Peak RSS (÷ input) |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for e in results:
        s = e["parsers"][label]
        t = s["first_ms"]
        rows.append(
            f"| {e['short']} | {e['thp']} | {fmt_ms(t['median'])} ({fmt_ms(t['min'])}–{fmt_ms(t['max'])}) "
            f"| {s['slowest_over_fastest']:.2f}× | {fmt_ms(s['first_user_ms']['median'])} "
            f"| {fmt_ms(s['first_sys_ms']['median'])} "
            f"| {fmt_share(s)} | {s['first_minflt']['median']:,.0f} "
            f"| {s['rss_added_per_byte']['median']:.2f} ({s['rss_added_per_byte']['min']:.2f}–"
            f"{s['rss_added_per_byte']['max']:.2f}) | {fmt_peak(s, e)} |")
    return "\n".join(rows)


def verdict(ok, value, target, higher_is_better=True):
    if ok:
        return "met"
    miss = target / value if higher_is_better else value / target
    return f"**missed** by {miss:.2f}×"


def targets_table(results, parsers):
    """The issue's targets, by the figure each is set on: the first parse of
    a fresh process for the 64 MiB pages, the mean of a process's passes
    for the small ones, huge pages as the system sets them."""
    have = [p["key"] for p in parsers]
    rows = ["| Input | By | Lead over libxml2 (≥ 8×) | Lead over the fastest other parser (≥ 4×) "
            "| Slowest ÷ fastest process (≤ 1.3×) | Peak RSS ÷ page (≤ 1.8×) |",
            "|---|---|---|---|---|---|"]
    for e in results:
        if e["thp"] != "system":
            continue
        fig = "first_mbs" if e["input"] in ("docs", "links") else "mean_mbs"
        s = e["parsers"]
        mine = s["reader"][fig]["median"]
        cells = []
        if "libxml2" in have:
            lead = mine / s["libxml2"][fig]["median"]
            cells.append(f"{lead:.1f}×: {verdict(lead >= TARGET_LIBXML2, lead, TARGET_LIBXML2)}")
        else:
            cells.append("libxml2 not built")
        others = [k for k in REAL_PEERS if k in have]
        if others:
            fastest = max(others, key=lambda k: s[k][fig]["median"])
            lead = mine / s[fastest][fig]["median"]
            name = next(p["label"] for p in parsers if p["key"] == fastest)
            cells.append(f"{lead:.1f}× ({name}): {verdict(lead >= TARGET_FASTEST, lead, TARGET_FASTEST)}")
        else:
            cells.append("no other parser built")
        sp = s["reader"]["slowest_over_fastest" if fig == "first_mbs" else "slowest_over_fastest_mean"]
        cells.append(f"{sp:.2f}×: {verdict(sp <= TARGET_SPREAD, sp, TARGET_SPREAD, False)}")
        if e["input"] in ("docs", "links"):
            pk = s["reader"]["peak_over_input"]["median"]
            cells.append(f"{pk:.2f}× (parse process): {verdict(pk <= TARGET_PEAK, pk, TARGET_PEAK, False)}")
        else:
            cells.append("")
        by = "first parse" if fig == "first_mbs" else "mean of passes"
        rows.append(f"| {e['short']} | {by} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def load_kept(path):
    """parse_ratio.py's kept-heap figures, MB/s by input key, or None."""
    if not path or not pathlib.Path(path).is_file():
        return None
    data = json.loads(pathlib.Path(path).read_text())
    kept = {"date": data.get("date"), "commit": data.get("commit")}
    for page in data.get("pages", []):
        nbytes = page.get("bytes")
        if not nbytes:
            return None
        kept[page["page"]] = {k: nbytes / page["cpu"][k]["median"] / MB for k in ("parse", "libxml2")}
    return kept


def describe(r):
    loads = ", ".join(f"{e['short']}{' THP off' if e['thp'] == 'off' else ''} "
                      f"{e['load_start']:.1f}–{e['load_end']:.1f}" for e in r["results"])
    return (f"Measured on {r['date']} ({r['machine']}, commit {r['commit']}): {r['rounds']} rounds, "
            "each one process per parser in an order rotated by round and reversed in odd rounds; "
            "each process reads its input first (not timed), then parses it into memory it keeps "
            "until the pass ends, and times only the parse calls (wall clock); medians over the "
            f"processes, MB = 10⁶ bytes. Transparent huge pages: `{r['thp_system']}` for the system; "
            "\"off\" rows turn them off for the process (PR_SET_THP_DISABLE). "
            f"Load average (1 min) at the start and end of each input: {loads} (`uptime`; the machine "
            "is shared, so wall times move with it).")


def not_built_note(r):
    if not r["not_built"]:
        return ""
    return "Not built here: " + "; ".join(f"{k}: {why}" for k, why in r["not_built"].items()) + "."


def paragraphs(parts):
    """The parts as lines of paragraphs, the empty ones left out."""
    lines = []
    for part in parts:
        if part:
            lines += [part, ""]
    return lines[:-1]


def write_reports(r, out_dir, readme, top_readme):
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "parse_compare.json").write_text(json.dumps(r, indent=1) + "\n")
    kept_note = ""
    if r["kept"]:
        kept_note = (f"The kept-heap line is parse_ratio.py's ({r['kept']['date']}, commit "
                     f"{r['kept']['commit']}), not a user's process: parse_bench repeats the parse in "
                     "one process whose allocator keeps freed memory, so no page is new.")
    headline = headline_table(r["results"], r["parsers"], r["kept"])
    md = ["# Parse only, one parser per process", ""] + paragraphs([
          describe(r),
          "MB/s of the first parse of a fresh process (and for the small pages the mean of its "
          "passes), medians; in brackets this reader's lead, the ratio of the medians.",
          headline, kept_note, not_built_note(r)]) + ["",
          "## Targets", "", targets_table(r["results"], r["parsers"]), "",
          "## This reader: kernel time, page faults, memory", "",
          "Over the first pass only (getrusage and /proc/self/statm before and after it); new "
          "resident memory is what the pass added to the process's resident set, its results "
          "still held.", "", reader_table(r["results"]), "",
          "## Every parser, spread and memory", "",
          "Peak RSS is the whole process's at the end of its first pass (ru_maxrss), its input "
          "included: where a process that parses once ends; the warm passes after it may raise "
          "the process's peak further (wait4's figure, `process_peak_rss_mib` in the JSON). "
          "The lead on the first parse, round by round, is "
          "this reader's first-parse speed over the parser's in the same round, median (min–max). "
          "Nodes: what the first pass built, as each parser counts it (the floor counts `<`; "
          "html5ever's tokenizer counts tokens).", "",
          detail_table(r["results"], r["parsers"]), ""]
    for extra in r["parsers"]:
        if extra["key"] != "reader" and extra.get("reader_build"):
            md += [f"## {extra['label']}: kernel time, page faults, memory", "",
                   reader_table(r["results"], extra["key"]), ""]
    (out_dir / "parse_compare.md").write_text("\n".join(md))

    def replace_block(page, block):
        text = page.read_text()
        begin, end = text.find("<!-- parse-compare-begin -->"), text.find("<!-- parse-compare-end -->")
        if begin < 0 or end < begin:
            log(f"{page} has no parse-compare markers: left unchanged")
            return
        end += len("<!-- parse-compare-end -->")
        page.write_text(text[:begin] + "\n".join(["<!-- parse-compare-begin -->"] + block
                                                 + ["<!-- parse-compare-end -->"]) + text[end:])

    if readme:
        replace_block(readme, paragraphs([
            "`BENCH_TOOLS=parsers ./scripts/bench` regenerates this block. " + describe(r),
            headline, kept_note, not_built_note(r),
            "The targets, by the first parse for the 64 MiB pages and the mean of a process's "
            "passes for the others, huge pages as the system sets them:",
            targets_table(r["results"], r["parsers"]),
            "This reader over the first pass:", reader_table(r["results"]),
            "Spread, peak memory and the huge-page-off runs of every parser: "
            "[e2e/parse_compare.md](e2e/parse_compare.md)."]))
    if top_readme:
        cols = [c for c in headline_columns(r["results"]) if c[1] == "first_mbs"]
        rows = ["| Parse only, MB/s, first parse of a fresh process | "
                + " | ".join(c[0]["short"] for c in cols) + " |", "|---|" + "---|" * len(cols)]
        for p in r["parsers"]:
            if p.get("reader_build"):
                continue
            cells = []
            for e, fig, _ in cols:
                cells.append(speed_cell(p["key"], e["parsers"][p["key"]][fig]["median"],
                                        e["parsers"]["reader"][fig]["median"]))
            rows.append(f"| {p['label']} | " + " | ".join(cells) + " |")
        replace_block(top_readme, [
            f"Medians of {r['rounds']} alternating processes per parser on {r['date']}, load "
            f"{min(e['load_start'] for e in r['results']):.1f}–"
            f"{max(e['load_end'] for e in r['results']):.1f}; in brackets this reader's lead "
            "([bench/README.md](bench/README.md#parse-only-against-other-parsers)).", ""] + rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runners", required=True, help="folder of build.sh's runners")
    ap.add_argument("--reader", help="this reader's runner (default: the one in --runners)")
    ap.add_argument("--also-reader", action="append", default=[], metavar="LABEL=PATH",
                    help="another build of the reader's runner (build_reader.sh), in the same rounds")
    ap.add_argument("--launcher", required=True, help="the built rusage_exec")
    ap.add_argument("--pages", required=True, help="folder with docs.html and links.html (write_pages)")
    ap.add_argument("--out", required=True, help="folder for parse_compare.{json,md}")
    ap.add_argument("--readme", help="page whose parse-compare block is rewritten (bench/README.md)")
    ap.add_argument("--top-readme", help="page whose short parse-compare table is rewritten (README.md)")
    ap.add_argument("--kept-heap", help="parse_ratio.json, for the kept-heap line")
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_PARSE_ROUNDS", "7")))
    ap.add_argument("--inputs", default=os.environ.get("BENCH_PARSE_INPUTS", ""),
                    help="comma-separated subset of typical,corpus,docs,links")
    ap.add_argument("--parsers", default=os.environ.get("BENCH_PARSE_PARSERS", ""),
                    help="comma-separated subset of the peers (the reader always runs)")
    ap.add_argument("--no-thp-off", action="store_true", help="skip the huge-pages-off runs")
    ap.add_argument("--timeout", type=float, default=900, help="seconds a process may take")
    ap.add_argument("--report-only", metavar="JSON",
                    help="measure nothing: write the reports again from a parse_compare.json")
    args = ap.parse_args()
    if args.report_only:
        r = json.loads(pathlib.Path(args.report_only).read_text())
        for e in r["results"]:
            e["parsers"] = {k: summarize(v) for k, v in e["raw"].items()}
        write_reports(r, pathlib.Path(args.out),
                      pathlib.Path(args.readme) if args.readme else None,
                      pathlib.Path(args.top_readme) if args.top_readme else None)
        return

    runners = pathlib.Path(args.runners).resolve()
    not_built = {}
    nb = runners / "not-built.txt"
    if nb.is_file():
        for line in nb.read_text().splitlines():
            if line.strip():
                name, _, why = line.partition(" ")
                not_built[name] = why
    reader = pathlib.Path(args.reader).resolve() if args.reader else runners / "parse_run_reader"
    if not os.access(reader, os.X_OK):
        sys.exit(f"no reader runner at {reader}")
    parsers = [{"key": "reader", "label": "this reader", "path": str(reader)}]
    for choice in args.also_reader:
        label, _, path = choice.partition("=")
        if not path or not os.access(path, os.X_OK):
            sys.exit(f"--also-reader wants LABEL=PATH of a runner, not {choice}")
        parsers.append({"key": f"reader:{label}", "label": f"this reader, {label}",
                        "path": str(pathlib.Path(path).resolve()), "reader_build": True})
    wanted = {k for k in args.parsers.split(",") if k}
    for key, label, exe in PEERS:
        if wanted and key not in wanted:
            continue
        path = runners / exe
        if os.access(path, os.X_OK):
            parsers.append({"key": key, "label": label, "path": str(path)})
        elif key not in not_built and not any(key.startswith(n) for n in not_built):
            not_built[key] = f"no {exe} in {runners}"

    the_inputs = inputs(pathlib.Path(args.pages))
    if args.inputs:
        keep = set(args.inputs.split(","))
        the_inputs = [i for i in the_inputs if i[0] in keep]
    if not the_inputs:
        sys.exit("no inputs: python3-doc, the doc packages or --pages missing")
    rounds = max(1, args.rounds)
    try:
        thp_system = pathlib.Path("/sys/kernel/mm/transparent_hugepage/enabled").read_text().strip()
    except OSError:
        thp_system = "unknown"
    here = pathlib.Path(__file__).resolve().parent
    sys.path.insert(0, str(here.parent / "e2e"))
    from harness import machine_line  # the machine named as the other reports name it
    commit = subprocess.run(["git", "-C", str(here), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    results = measure(parsers, the_inputs, str(pathlib.Path(args.launcher).resolve()), rounds,
                      not args.no_thp_off, args.timeout)
    r = {"date": started, "machine": machine_line(), "commit": commit, "rounds": rounds,
         "thp_system": thp_system, "parsers": parsers, "not_built": not_built,
         "kept": load_kept(args.kept_heap), "results": results,
         "inputs": [{"key": i[0], "label": i[1], "files": len(i[3]), "passes": i[4]}
                    for i in the_inputs]}
    write_reports(r, pathlib.Path(args.out),
                  pathlib.Path(args.readme) if args.readme else None,
                  pathlib.Path(args.top_readme) if args.top_readme else None)
    log(f"wrote {pathlib.Path(args.out) / 'parse_compare.md'}")


if __name__ == "__main__":
    main()
