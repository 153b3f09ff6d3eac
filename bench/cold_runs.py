#!/usr/bin/env python3
"""Cold-process figures of the reader and of the whole run, per huge-page
setting: N fresh processes per case, the cases alternating round by round.

  cold_runs.py [--runs N] [--url-base URL] BUILD_DIR PAGE_DIR [PAGE...]

For each page (default docs.html and links.html in PAGE_DIR):
- parse: bench/cold_parse on the page file (read first, not timed), with
  transparent huge pages as the system has them ("system") and turned off
  for the process ("off", prctl PR_SET_THP_DISABLE);
- run: with --url-base, the scraper itself fetching URL_BASE/PAGE, its
  output to /dev/null, in both settings.

Prints per case the median, min and max of the wall and CPU times, the
slowest process over the fastest, page faults and peak RSS over the page.
"""
import argparse
import ctypes
import os
import pathlib
import statistics
import subprocess
import sys
import time

PR_SET_THP_DISABLE = 41
libc = ctypes.CDLL(None, use_errno=True)


def thp_off():
    if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")


def run_process(argv, thp, stdin_bytes=None):
    """Runs argv in a fresh process; returns (wall s, rusage, stdout)."""
    r, w = os.pipe() if stdin_bytes is not None else (None, None)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            if thp == "off":
                thp_off()
            if r is not None:
                os.dup2(r, 0)
                os.close(r)
                os.close(w)
            out = os.open("/tmp/cold_runs.out" if stdin_bytes is None else os.devnull,
                          os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            os.dup2(out, 1)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    if r is not None:
        os.close(r)
        os.write(w, stdin_bytes)
        os.close(w)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        raise RuntimeError(f"{argv} ended with status {status}")
    text = pathlib.Path("/tmp/cold_runs.out").read_text() if stdin_bytes is None else ""
    return wall, usage, text


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--url-base")
    ap.add_argument("--only", choices=["parse", "run"])
    ap.add_argument("build")
    ap.add_argument("pages")
    ap.add_argument("names", nargs="*", default=["docs.html", "links.html"])
    a = ap.parse_args()
    build = pathlib.Path(a.build)
    cases = []
    for name in a.names:
        page = pathlib.Path(a.pages) / name
        for thp in ("system", "off"):
            if a.only != "run":
                cases.append(("parse", name, thp, page))
            if a.url_base and a.only != "parse":
                cases.append(("run", name, thp, page))
    results = {c[:3]: [] for c in cases}
    for i in range(a.runs):
        order = cases if i % 2 == 0 else list(reversed(cases))
        for what, name, thp, page in order:
            if what == "parse":
                _, usage, text = run_process([str(build / "bench/cold_parse"), str(page)], thp)
                f = text.split()
                fig = dict(zip(f[0::2], map(float, f[1::2])))
            else:
                url = f"{a.url_base}/{name}\n".encode()
                wall, usage, _ = run_process([str(build / "src/scraper/scraper")], thp, url)
                fig = {"wall_ms": wall * 1e3, "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3,
                       "user_ms": usage.ru_utime * 1e3, "sys_ms": usage.ru_stime * 1e3,
                       "minflt": usage.ru_minflt, "maxrss_MB": usage.ru_maxrss / 1024,
                       "page_MB": page.stat().st_size / 1048576}
            results[(what, name, thp)].append(fig)
    load = os.getloadavg()[0]
    print(f"{a.runs} processes per case, alternating; load (1 min) {load:.1f}")
    print("| case | page | THP | wall ms, median (min-max) | slowest/fastest | CPU ms | "
          "user | sys | minor faults | peak RSS / page |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (what, name, thp), figs in results.items():
        wall = summary([f["wall_ms"] for f in figs])
        cpu = summary([f["cpu_ms"] for f in figs])
        user = statistics.median(f["user_ms"] for f in figs)
        sys_ = statistics.median(f["sys_ms"] for f in figs)
        flt = statistics.median(f["minflt"] for f in figs)
        rss = statistics.median(f["maxrss_MB"] for f in figs) / figs[0]["page_MB"]
        print(f"| {what} | {name} | {thp} | {wall[0]:.1f} ({wall[1]:.1f}-{wall[2]:.1f}) | "
              f"{wall[2] / wall[1]:.2f}x | {cpu[0]:.1f} ({cpu[1]:.1f}-{cpu[2]:.1f}) | "
              f"{user:.1f} | {sys_:.1f} | {flt:.0f} | {rss:.2f}x |")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
