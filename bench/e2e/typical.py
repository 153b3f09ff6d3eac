#!/usr/bin/python3
"""The page most users fetch: python3-doc's library/json.html, over http and
over https, each paired with curl's download of the same page in the same
run; and many of them at once: 1,000 pages through xargs -P <cores>, in
pages per second, for two builds of the scraper (before and after).

Run through scripts/bench, which builds the scraper, the build before and
the helpers first. Parts, chosen with BENCH_TOOLS (default both):

- typical: rounds of the scraper (after, and before when given) and
  `curl -s -o /dev/null` on the same page, in rotating order, first over
  http, then over https. CPU time is perf's task-clock where perf stat
  works, else user + system time from wait4; wall time comes from runs of
  their own without perf. The ratio is the scraper's CPU over curl's in the
  same round.
- many: 1,000 addresses of the same page through `xargs -P <cores> -n 1`
  (each scraper gets its address on standard input through url_stdin),
  output to /dev/null; the two builds alternate, BENCH_MANY_ROUNDS times
  each (default 3). Pages per second = 1000 / the wall time; the CPU time
  is that of xargs and everything it ran (wait4).

The https case trusts a test CA made here with the openssl command through
a store of realistic size: the system bundle plus the test CA, bind-mounted
over /etc/ssl/certs/ca-certificates.crt in a private mount namespace that
this script enters with `unshare -m` (the machine's own store is never
changed). nginx serves both schemes on 127.0.0.1.

Environment: BENCH_TYPICAL_ROUNDS (default 20), BENCH_MANY_ROUNDS (default 3),
BENCH_MANY_PAGES (default 1000), BENCH_TOOLS.
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

from harness import Nginx, machine_line  # the same server set-up and machine line

PAGE = pathlib.Path("/usr/share/doc/python3-doc/html/library/json.html")
BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")
INSIDE = "SCRAPER_BENCH_PRIVATE_MOUNTS"
# The targets of this part: the scraper's CPU over curl's download.
HTTP_TARGET = 1.0
HTTPS_TARGET = 0.5
MANY_TARGET = 3.0


def log(*parts):
    print("[typical]", *parts, file=sys.stderr, flush=True)


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


def parts_wanted():
    wanted = {k.strip() for k in os.environ.get("BENCH_TOOLS", "").split(",") if k.strip()}
    return {part for part in ("typical", "many") if not wanted or part in wanted}


def summarize(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


# --- the test CA and the store ------------------------------------------------


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_certificates(work):
    """A CA and a leaf for 127.0.0.1 signed by it, both P-256, valid 3 days."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-subj",
            "/CN=scraper benchmark CA", "-days", "3", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=work)
    openssl("req", "-new", *ec, "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1",
            cwd=work)
    (work / "leaf.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                   "extendedKeyUsage=serverAuth\n"
                                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3", "-extfile", "leaf.ext", "-out", "leaf.crt", cwd=work)
    for name in ("ca.key", "leaf.key"):
        (work / name).chmod(0o644)  # nginx's workers read as an unprivileged user
    return work / "leaf.crt", work / "leaf.key", work / "ca.crt"


def private_store(work, ca):
    """Binds the system bundle plus the test CA over the bundle's path, in
    this process's own mount namespace; returns the number of certificates."""
    bundle = work / "ca-certificates.crt"
    bundle.write_bytes(BUNDLE.read_bytes().rstrip(b"\n") + b"\n" + ca.read_bytes())
    subprocess.run(["mount", "--bind", str(bundle), str(BUNDLE)], check=True)
    return bundle.read_bytes().count(b"-----BEGIN CERTIFICATE-----")


# --- measuring one run --------------------------------------------------------


def perf_works():
    perf = shutil.which("perf")
    if not perf:
        return None
    try:
        done = subprocess.run([perf, "stat", "-x", ",", "-e", "task-clock", "--", "true"],
                              capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    return perf if done.returncode == 0 and "task-clock" in done.stderr else None


def run_cpu(argv, stdin_path, work, perf):
    """CPU seconds of one run: perf's task-clock, or user + system time."""
    with open(stdin_path) as stdin:
        if perf:
            report = work / "perf.csv"
            subprocess.run([perf, "stat", "-x", ",", "-e", "task-clock", "-o", str(report), "--",
                            *argv], stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            for line in report.read_text().splitlines():
                fields = line.split(",")
                if len(fields) > 2 and fields[2].startswith("task-clock"):
                    return float(fields[0]) / 1000
            raise RuntimeError("perf stat printed no task-clock")
        before = os.times()
        subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        after = os.times()
        return (after.children_user - before.children_user) + \
            (after.children_system - before.children_system)


def run_wall(argv, stdin_path):
    with open(stdin_path) as stdin:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        return time.perf_counter() - start


def check_output(argv, stdin_path, expected_lines):
    """One run to a pipe: the command must finish and print the page's lines."""
    with open(stdin_path) as stdin:
        done = subprocess.run(argv, stdin=stdin, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {done.stderr.decode(errors='replace')[-400:]}")
    lines = done.stdout.count(b"\n")
    if expected_lines is not None and lines != expected_lines:
        raise RuntimeError(f"{argv[0]} printed {lines} lines, not {expected_lines}")
    return lines


def typical_rounds(commands, work, rounds, perf):
    """commands: name -> (argv, stdin path). Rotating order, one CPU run and
    one wall run of each per round."""
    names = list(commands)
    cpu = {name: [] for name in names}
    wall = {name: [] for name in names}
    for name in names:  # warm-up: page cache, nginx, the TLS session set-up
        run_cpu(*commands[name], work, perf)
    for index in range(rounds):
        shift = index % len(names)
        order = names[shift:] + names[:shift]
        for name in order:
            cpu[name].append(run_cpu(*commands[name], work, perf))
        for name in reversed(order):
            wall[name].append(run_wall(*commands[name]))
    result = {name: {"cpu": summarize(cpu[name]), "wall": summarize(wall[name]),
                     "cpu_runs": cpu[name]} for name in names}
    for name in names:
        if name != "curl":
            ratios = [a / b for a, b in zip(cpu[name], cpu["curl"])]
            result[name]["over_curl"] = summarize(ratios)
    return result


def bench_typical(builds, curl, nginx, work, perf, rounds, store_size):
    out = {"rounds": rounds, "cpu_clock": "perf task-clock" if perf else "user + system (wait4)",
           "store_certificates": store_size}
    http_url = work / "http.url"
    http_url.write_text(nginx.url("json") + "\n")
    https_url = work / "https.url"
    https_url.write_text(nginx.tls_url("json") + "\n")
    empty = work / "empty.input"
    empty.write_text("")
    expected = None
    for name, binary in builds.items():
        lines = check_output([binary], http_url, expected)
        expected = lines
        check_output([binary], https_url, expected)
    out["lines"] = expected
    check_output([curl, "-s", "-o", "/dev/null", "--cacert", str(BUNDLE), nginx.tls_url("json")],
                 empty, 0)
    for scheme, url_file, url in (("http", http_url, nginx.url("json")),
                                  ("https", https_url, nginx.tls_url("json"))):
        commands = {name: ([binary], url_file) for name, binary in builds.items()}
        curl_argv = [curl, "-s", "-o", "/dev/null", url]
        if scheme == "https":
            curl_argv[1:1] = ["--cacert", str(BUNDLE)]
        commands["curl"] = (curl_argv, empty)
        load = os.getloadavg()[0]
        out[scheme] = typical_rounds(commands, work, rounds, perf)
        out[scheme]["load"] = {"start": load, "end": os.getloadavg()[0]}
        log(scheme, {k: (v["cpu"]["median"], v.get("over_curl", {}).get("median"))
                     for k, v in out[scheme].items() if isinstance(v, dict) and "cpu" in v})
    return out


def bench_many(builds, url_stdin, nginx, work, rounds, pages, cores):
    urls = work / "many.urls"
    urls.write_text((nginx.url("json") + "\n") * pages)
    runs = {name: [] for name in builds}
    load = os.getloadavg()[0]
    for index in range(rounds):
        order = list(builds) if index % 2 == 0 else list(reversed(builds))
        for name in order:
            argv = ["xargs", "-a", str(urls), "-P", str(cores), "-n", "1", url_stdin, builds[name]]
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            errors = child.stderr.read().decode(errors="replace")
            child.stderr.close()
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                raise RuntimeError(f"xargs of {name} ended with status {child.returncode}: "
                                   f"{errors[-400:]}")
            cpu = usage.ru_utime + usage.ru_stime
            runs[name].append({"wall": wall, "cpu": cpu, "pages_per_s": pages / wall})
            log(f"many {name}: {pages / wall:.0f} pages/s, wall {wall:.2f} s, cpu {cpu:.2f} s")
    out = {"rounds": rounds, "pages": pages, "parallel": cores,
           "load": {"start": load, "end": os.getloadavg()[0]}}
    for name, values in runs.items():
        out[name] = {key: summarize([v[key] for v in values]) for key in ("wall", "cpu",
                                                                           "pages_per_s")}
        out[name]["runs"] = values
    if "before" in runs and "after" in runs:
        out["after_over_before"] = summarize([a["pages_per_s"] / b["pages_per_s"]
                                              for a, b in zip(runs["after"], runs["before"])])
    return out


# --- reports ------------------------------------------------------------------


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def cell(stat, fmt):
    return f"{fmt(stat['median'])} ({fmt(stat['min'])}–{fmt(stat['max'])})"


def ratio(stat):
    return f"{stat['median']:.2f}× ({stat['min']:.2f}–{stat['max']:.2f})"


LABELS = {"after": "scraper", "before": "scraper before", "curl": "curl -s -o /dev/null"}


def typical_block(results):
    t = results["typical"]
    lines = [f"Measured on {t['date']} ({t['machine']}; after: commit "
             f"{t['commit']}, before: commit {t['before_commit']}). The page: "
             f"python3-doc's `library/json.html` ({t['page_bytes'] / 1000:.0f} KB, "
             f"{t['lines']:,} lines printed), served by nginx on 127.0.0.1; {t['rounds']} "
             f"rounds, each running every command once for its CPU time ({t['cpu_clock']}) "
             "and once more, without perf, for its wall time, in rotating order; the ratio is "
             "the scraper's CPU time over curl's in the same round. Over https both trust "
             f"the test CA through a store of {t['store_certificates']} certificates (the "
             "system bundle plus the test CA, bind-mounted over "
             "`/etc/ssl/certs/ca-certificates.crt` in a private mount namespace; curl gets "
             "the same file with `--cacert`).", "",
             "| Scheme | Command | CPU, median (min–max) | Wall, median (min–max) | "
             "CPU ÷ curl's, same round | Target | Load (1 min, start–end) |",
             "|---|---|---|---|---|---|---|"]
    for scheme, target in (("http", HTTP_TARGET), ("https", HTTPS_TARGET)):
        part = t.get(scheme)
        if not part:
            continue
        load = f"{part['load']['start']:.1f}–{part['load']['end']:.1f}"
        for name in ("after", "before", "curl"):
            if name not in part:
                continue
            m = part[name]
            over = ratio(m["over_curl"]) if "over_curl" in m else "1 (reference)"
            verdict = ""
            if "over_curl" in m:
                verdict = (f"≤ {target:g}×: " +
                           ("met" if m["over_curl"]["median"] <= target else "**missed**"))
            lines.append(f"| {scheme} | {LABELS[name]} | {cell(m['cpu'], ms)} | "
                         f"{cell(m['wall'], ms)} | {over} | {verdict} | {load} |")
    return "\n".join(lines)


def many_block(results):
    m = results["many"]
    lines = [f"Measured on {m['date']} ({m['machine']}; after: commit "
             f"{m['commit']}, before: commit {m['before_commit']}): "
             f"{m['pages']:,} fetches of `library/json.html` from nginx on 127.0.0.1 "
             f"(4 workers) through `xargs -P {m['parallel']} -n 1`, output to /dev/null, "
             f"the two builds alternating, {m['rounds']} runs each. CPU is that of xargs and "
             "all it ran.", "",
             "| Build | Pages per second, median (min–max) | Wall | CPU | CPU per page |",
             "|---|---|---|---|---|"]
    for name in ("before", "after"):
        if name not in m:
            continue
        r = m[name]
        per_page = r["cpu"]["median"] / m["pages"]
        lines.append(f"| {LABELS[name]} | {r['pages_per_s']['median']:.0f} "
                     f"({r['pages_per_s']['min']:.0f}–{r['pages_per_s']['max']:.0f}) | "
                     f"{r['wall']['median']:.2f} s | {r['cpu']['median']:.2f} s | "
                     f"{ms(per_page)} |")
    if "after_over_before" in m:
        a = m["after_over_before"]
        verdict = "met" if a["median"] >= MANY_TARGET else "**missed**"
        lines += ["", f"After over before, run by run: {ratio(a)} (target at least "
                      f"{MANY_TARGET:g}×: {verdict}). Load (1 min) {m['load']['start']:.1f} at "
                      f"the start, {m['load']['end']:.1f} at the end."]
    return "\n".join(lines)


def summary_rows(results):
    """Rows for the summary table of this part's figures against their targets."""
    rows = ["| Figure | Before | After | Target |", "|---|---|---|---|"]
    t = results.get("typical", {})
    for scheme, target in (("http", HTTP_TARGET), ("https", HTTPS_TARGET)):
        part = t.get(scheme)
        if not part:
            continue
        cells = []
        for name in ("before", "after"):
            m = part.get(name)
            cells.append(f"{ms(m['cpu']['median'])}, {m['over_curl']['median']:.2f}× curl's"
                         if m else "–")
        rows.append(f"| `library/json.html` over {scheme}: CPU, and over curl's download "
                    f"(curl: {ms(part['curl']['cpu']['median'])}) | {cells[0]} | {cells[1]} | "
                    f"≤ {target:g}× |")
    m = results.get("many")
    if m:
        cells = [f"{m[name]['pages_per_s']['median']:.0f}/s, "
                 f"{ms(m[name]['cpu']['median'] / m['pages'])} CPU a page" if name in m else "–"
                 for name in ("before", "after")]
        load = f"load {m['load']['start']:.0f}–{m['load']['end']:.0f}"
        rows.append(f"| {m['pages']:,} pages through `xargs -P {m['parallel']}` ({load}) | "
                    f"{cells[0]} | {cells[1]} | ≥ {MANY_TARGET:g}× before |")
    return "\n".join(rows)


def replace_block(path, name, body):
    text = path.read_text()
    begin, end = f"<!-- {name}-begin -->", f"<!-- {name}-end -->"
    at, until = text.find(begin), text.find(end)
    if at < 0 or until < at:
        log(f"{path} has no {name} markers: left unchanged")
        return
    path.write_text(text[:at] + begin + "\n" + body + "\n" + text[until:])


def write_reports(results, out_dir, readme):
    """Writes typical.json (keeping the part not run this time from the
    last run) and the blocks of bench/README.md."""
    path = out_dir / "typical.json"
    if path.exists():
        previous = json.loads(path.read_text())
        for part in ("typical", "many"):
            if part not in results and part in previous:
                results[part] = previous[part]
    path.write_text(json.dumps(results, indent=1) + "\n")
    if readme:
        if "typical" in results:
            replace_block(readme, "typical", typical_block(results))
        if "many" in results:
            replace_block(readme, "many", many_block(results))
        replace_block(readme, "typical-summary",
                      f"Measured by `scripts/bench` (CPU is "
                      f"{results.get('typical', {}).get('cpu_clock', 'user + system')}; "
                      f"load in [Many pages](#many-pages)):\n\n" + summary_rows(results))


# --- main -----------------------------------------------------------------------


def commit_of(binary_dir):
    try:
        return subprocess.run(["git", "-C", str(binary_dir), "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True).stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report-only", metavar="TYPICAL_JSON",
                        help="rewrite the README blocks from a typical.json of an earlier run")
    parser.add_argument("--scraper", help="the build measured (after)")
    parser.add_argument("--before", help="the build it is compared with")
    parser.add_argument("--before-commit", default="unknown")
    parser.add_argument("--url-stdin", help="the built url_stdin helper")
    parser.add_argument("--workdir")
    parser.add_argument("--out", default=str(pathlib.Path(__file__).resolve().parent))
    parser.add_argument("--readme", help="bench/README.md, whose typical, many and summary blocks it "
                                         "rewrites")
    args = parser.parse_args()
    readme = pathlib.Path(args.readme) if args.readme else None
    if args.report_only:
        results = json.loads(pathlib.Path(args.report_only).read_text())
        write_reports(results, pathlib.Path(args.out), readme)
        return
    if not (args.scraper and args.url_stdin and args.workdir):
        parser.error("--scraper, --url-stdin and --workdir are needed for a run")
    if os.environ.get(INSIDE) != "1":
        # The private mount namespace first: everything else runs inside it.
        unshare = shutil.which("unshare") or "/usr/bin/unshare"
        env = dict(os.environ, **{INSIDE: "1"})
        os.execve(unshare, [unshare, "--mount", "--propagation", "private", sys.executable,
                            *sys.argv], env)

    work = pathlib.Path(args.workdir).resolve()
    work.mkdir(parents=True, exist_ok=True)
    work.chmod(0o755)
    served = work / "www"
    served.mkdir(exist_ok=True)
    served.chmod(0o755)
    shutil.copyfile(PAGE, served / "json.html")
    (served / "json.html").chmod(0o644)
    builds = {"after": str(pathlib.Path(args.scraper).resolve())}
    if args.before:
        builds = {"before": str(pathlib.Path(args.before).resolve()), **builds}
    curl = shutil.which("curl")
    wanted = parts_wanted()
    cert, key, ca = make_certificates(work)
    store_size = private_store(work, ca)
    log(f"store: {store_size} certificates bound over {BUNDLE}")
    perf = perf_works()
    nginx = Nginx(work, served, tls=(cert, key), workers=4)
    meta = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            "machine": machine_line(), "commit": commit_of(pathlib.Path(__file__).parent),
            "before_commit": args.before_commit if args.before else None,
            "page_bytes": PAGE.stat().st_size}
    results = {}
    try:
        nginx.start()
        log(f"nginx pid {nginx.pid}, http {nginx.port}, https {nginx.tls_port}")
        if "typical" in wanted:
            results["typical"] = dict(meta, **bench_typical(builds, curl, nginx, work, perf,
                                                            env_int("BENCH_TYPICAL_ROUNDS", 20),
                                                            store_size))
        if "many" in wanted:
            results["many"] = dict(meta, **bench_many(builds, args.url_stdin, nginx, work,
                                                      env_int("BENCH_MANY_ROUNDS", 3),
                                                      env_int("BENCH_MANY_PAGES", 1000),
                                                      os.cpu_count()))
    finally:
        nginx.stop()
    out_dir = pathlib.Path(args.out)
    out_dir.mkdir(parents=True, exist_ok=True)
    write_reports(results, out_dir, readme)
    log(f"wrote {out_dir / 'typical.json'}")


if __name__ == "__main__":
    main()
