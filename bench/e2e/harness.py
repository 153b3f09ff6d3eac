#!/usr/bin/python3
"""End-to-end benchmark: times the whole scraper process against the
pipelines people would use instead, on pages served by a local nginx.

Run through scripts/bench, which builds the scraper and the pages first.
Every measured process is spawned directly (no shell) and reaped with
wait4, whose rusage gives CPU time (user + system) and peak resident memory;
a pipeline's CPU time and memory are the sums over its processes. Runs are
interleaved tool by tool and ratios against the scraper are taken pair by
pair within one round, since the machine is shared and noisy.

Environment: BENCH_RUNS (timed runs per measurement, default 5),
BENCH_SLOW_RUNS (runs of the Python pipelines on the 64 MB pages, default
2), BENCH_STARTUP_RUNS (default 30), BENCH_TIMEOUT (seconds one
measured run may take, default 900), BENCH_ONLY=write-check (runs only
the one-write-per-line check and puts it into the existing results.json),
BENCH_TOOLS (comma-separated tool keys to time, default all: scraper, soup,
lxml, curl, replay, the peers go-html, goquery, jsoup, htmlparser2 and
cheerio, and startup and write-check for those two parts; "peers" stands for
the scraper and the five peers).

The peers are the stacks a user would pick instead (bench/e2e/peers/): each
fetches the page, parses it with its library and writes the scraper's lines
through its own buffered writer. Their output is compared with the
scraper's byte for byte; where their parser builds another tree, the
difference is counted, not hidden. On the 64 MB pages they get
BENCH_SLOW_RUNS runs, as the Python pipelines do.

The write floor: on each 64 MB page one extra scraper run records the size
of every write(2) on standard output (write_sizes, preloaded); write_replay
then makes exactly those calls from a prepared buffer to the same sink, and
the scraper's wall time over the replay's, pair by pair in one round, says
how much the run costs beyond its own writes.
"""
import argparse
import json
import os
import pathlib
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"  # Debian's own: the one that sees python3-bs4 and python3-lxml
LARGE_PAGE = 16 * 1024 * 1024
SCRAPER = ""  # the scraper binary, set from the command line
RUSAGE_EXEC = ""  # path of the built rusage_exec, set from the command line
WRITE_SIZES = ""  # the built write_sizes preload library, set from the command line
WRITE_REPLAY = ""  # the built write_replay program, set from the command line
# The end-to-end targets on the 64 MB pages.
FLOOR_TARGET = 1.5  # scraper wall over the write replay's, to /dev/null
RSS_TARGET = 2.5  # peak RSS over the page size

PAGES = [
    ("docs", "python3-doc HTML"),
    ("links", "synthetic, link-dense"),
    ("typical", "typical page"),
]
# An alternative whose found-key lines differ from the scraper's by more than
# this share did not do the same job, and its ratio says so.
SAME_JOB_TOLERANCE = 0.05


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


def log(*parts):
    print("[bench]", *parts, file=sys.stderr, flush=True)


# --- nginx -----------------------------------------------------------------


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Nginx:
    """nginx on 127.0.0.1 with a generated configuration in a temp dir,
    serving one directory over http and, given a certificate and key, over
    https on a second port; stopped by its pid."""

    def __init__(self, workdir, root, tls=None, workers=1):
        self.workdir = pathlib.Path(workdir)
        self.root = root
        self.tls = tls  # (certificate chain file, key file) or None
        self.workers = workers
        self.pid = None
        self.port = None
        self.tls_port = None

    def start(self):
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.port = free_port()
        tls_server = ""
        if self.tls:
            self.tls_port = free_port()
            tls_server = f"""  server {{
    listen 127.0.0.1:{self.tls_port} ssl;
    ssl_certificate {self.tls[0]};
    ssl_certificate_key {self.tls[1]};
    root {self.root};
  }}
"""
        temp = self.workdir / "nginx-temp"
        temp.mkdir(parents=True, exist_ok=True)
        conf = self.workdir / "nginx.conf"
        conf.write_text(f"""daemon off;
master_process on;
worker_processes {self.workers};
pid {self.workdir}/nginx.pid;
error_log {self.workdir}/nginx-error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
  types {{ text/html html; }}
  default_type application/octet-stream;
  sendfile on;
  keepalive_timeout 5;
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
  }}
{tls_server}}}
""")
        process = subprocess.Popen([binary, "-p", str(self.workdir), "-c", str(conf),
                                    "-e", str(self.workdir / "nginx-error.log")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.process = process
        self.pid = process.pid
        (self.workdir / "nginx.started-pid").write_text(str(self.pid))
        for _ in range(200):  # up to 10 s
            if process.poll() is not None:
                raise RuntimeError("nginx exited: " + self.error_log())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nginx did not listen: " + self.error_log())

    def error_log(self):
        path = self.workdir / "nginx-error.log"
        return path.read_text(errors="replace")[-2000:] if path.exists() else ""

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}.html"

    def tls_url(self, name):
        return f"https://127.0.0.1:{self.tls_port}/{name}.html"

    def stop(self):
        if self.pid is None or self.process.poll() is not None:
            return
        os.kill(self.pid, signal.SIGQUIT)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.process.wait(timeout=10)


# --- whole-process measurement --------------------------------------------


class Measured:
    def __init__(self, wall, cpu, rss_kb, statuses):
        self.wall, self.cpu, self.rss_kb, self.statuses = wall, cpu, rss_kb, statuses

    @property
    def ok(self):
        return all(s == 0 for s in self.statuses)


def describe_status(code):
    """code: the tool's exit status (128 + the signal for a killed one), or
    None for a run stopped at the time limit."""
    if code is None:
        return "stopped at the time limit"
    if code > 128:
        return f"killed by signal {code - 128}"
    return f"exit status {code}"


def read_rusage(path):
    try:
        fields = pathlib.Path(path).read_text().split()
    except OSError:
        return None
    return dict(zip(fields[0::2], (int(v) for v in fields[1::2])))


def run_pipeline(stages, stdin_path, stdout_path, work, env, timeout):
    """Spawns the stages as one pipeline, each under rusage_exec, in a process
    group of their own; returns the wall time of the whole and the summed CPU
    time and peak RSS of the tools."""
    create = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    pids, group, timed_out = [], 0, []

    def on_alarm(signum, frame):
        timed_out.append(True)
        os.killpg(group, signal.SIGKILL)

    reports = [work / f"rusage-{index}" for index in range(len(stages))]
    for report in reports:
        if report.exists():
            report.unlink()
    previous = signal.signal(signal.SIGALRM, on_alarm)
    start = time.perf_counter()
    read_end = None
    try:
        for index, argv in enumerate(stages):
            actions = []
            if index == 0:
                actions.append((os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0))
            else:
                actions.append((os.POSIX_SPAWN_DUP2, read_end, 0))
            write_end = None
            if index == len(stages) - 1:
                actions.append((os.POSIX_SPAWN_OPEN, 1, stdout_path, create, 0o644))
            else:
                next_read, write_end = os.pipe()
                actions.append((os.POSIX_SPAWN_DUP2, write_end, 1))
            actions.append((os.POSIX_SPAWN_OPEN, 2, str(work / f"stderr-{index}"), create, 0o644))
            command = [RUSAGE_EXEC, str(reports[index])] + argv
            pid = os.posix_spawn(command[0], command, env, file_actions=actions,
                                 setpgroup=group)
            group = group or pid
            pids.append(pid)
            if read_end is not None:
                os.close(read_end)
            if write_end is not None:
                os.close(write_end)
                read_end = next_read
        signal.setitimer(signal.ITIMER_REAL, timeout)
        for pid in pids:
            os.waitpid(pid, 0)
        wall = time.perf_counter() - start
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    cpu, rss, codes = 0.0, 0, []
    for report in reports:
        usage = read_rusage(report)
        if timed_out or usage is None:
            codes.append(None if timed_out else 127)
            continue
        codes.append(usage["status"])
        cpu += (usage["utime_us"] + usage["stime_us"]) / 1e6
        rss += usage["maxrss_kb"]
    return Measured(wall, cpu, rss, codes)


def output_summary(path):
    """What a run printed: lines, bytes and the found-key lines, to check that
    the tools did the same job."""
    lines = found = elements = 0
    with open(path, "rb") as f:
        for line in f:
            lines += 1
            if line.startswith(b"found key: "):
                found += 1
            elif line.startswith(b"<a") or line.startswith(b"<sdfga"):
                elements += 1
    return {"bytes": os.path.getsize(path), "lines": lines, "found_key": found,
            "element_starts": elements}


# --- tools -------------------------------------------------------------------


class Tool:
    def __init__(self, key, label, outputs, build):
        self.key, self.label, self.outputs, self.build = key, label, outputs, build


# The peers: key, label, the file the build leaves under the peers' folder,
# and the command line.
JAVA = "/usr/lib/jvm/default-java/bin/java"
JSOUP_JAR = "/usr/share/java/jsoup.jar"
NODE = shutil.which("node") or "/usr/bin/node"
PEERS = [
    ("go-html", "Go net/http + x/net/html", "go-nethtml", lambda d: [str(d / "go-nethtml")]),
    ("goquery", "Go net/http + goquery", "go-goquery", lambda d: [str(d / "go-goquery")]),
    ("jsoup", "Java jsoup (Jsoup.connect)", "java/JsoupScrape.class",
     lambda d: [JAVA, "-cp", f"{JSOUP_JAR}:{d / 'java'}", "JsoupScrape"]),
    ("htmlparser2", "Node fetch + htmlparser2", "node/htmlparser2_scrape.mjs",
     lambda d: [NODE, str(d / "node" / "htmlparser2_scrape.mjs")]),
    ("cheerio", "Node fetch + cheerio", "node/cheerio_scrape.mjs",
     lambda d: [NODE, str(d / "node" / "cheerio_scrape.mjs")]),
]
PEER_KEYS = [key for key, _, _, _ in PEERS]
# Tools that take their slow-run count on the 64 MB pages.
SLOW_TOOLS = {"soup", "lxml"} | set(PEER_KEYS)


def peer_tools(peers_dir):
    """The peers that were built under peers_dir."""
    tools = []
    if not peers_dir:
        return tools
    folder = pathlib.Path(peers_dir).resolve()
    for key, label, built, command in PEERS:
        if not (folder / built).exists():
            log(f"peer {key} not built ({folder / built}): skipped")
            continue
        argv = command(folder)
        tools.append(Tool(key, label, ("devnull", "file"), lambda url, argv=argv: [argv]))
    return tools


def make_tools(scraper, curl, peers_dir=None):
    soup = str(HERE / "soup_scrape.py")
    lxml = str(HERE / "lxml_scrape.py")
    return [
        Tool("scraper", "scraper", ("devnull", "file"), lambda url: [[scraper]]),
        Tool("soup", "urllib + BeautifulSoup", ("devnull", "file"),
             lambda url: [[PYTHON, soup]]),
        Tool("lxml", "curl piped into lxml", ("devnull", "file"),
             lambda url: [[curl, "-s", url], [PYTHON, lxml]]),
        Tool("curl", "curl -o /dev/null (download only)", ("devnull",),
             lambda url: [[curl, "-s", "-o", "/dev/null", url]]),
    ] + peer_tools(peers_dir)


def tool_wanted(key):
    wanted = {k.strip() for k in os.environ.get("BENCH_TOOLS", "").split(",") if k.strip()}
    if "peers" in wanted:
        wanted |= {"scraper"} | set(PEER_KEYS)
    return not wanted or key in wanted


def record_writes(page, url_file, work, env, timeout):
    """One scraper run to /dev/null with write_sizes preloaded: the sizes of
    its write(2) calls on standard output, in order, for write_replay."""
    sizes = work / f"{page}.write-sizes"
    if sizes.exists():
        sizes.unlink()
    record_env = dict(env, LD_PRELOAD=WRITE_SIZES, WRITE_SIZES_OUT=str(sizes))
    stages = [[SCRAPER]]
    m = run_pipeline(stages, str(url_file), "/dev/null", work, record_env, timeout)
    if not m.ok or not sizes.exists():
        log(f"{page}: recording the write sizes failed")
        return {"failure": "recording the write sizes failed"}
    data = sizes.read_bytes()
    values = [int.from_bytes(data[i:i + 8], sys.byteorder) for i in range(0, len(data), 8)]
    log(f"{page}: recorded {len(values)} writes, {sum(values)} bytes")
    return {"sizes": str(sizes), "writes": len(values), "bytes": sum(values),
            "longest": max(values) if values else 0}


def summarize(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def bench_page(page, path, url, tools, work, env, runs, slow_runs, timeout):
    size = os.path.getsize(path)
    url_file = work / f"{page}.url"
    url_file.write_text(url + "\n")
    stderr_dir = work / "stderr"
    stderr_dir.mkdir(exist_ok=True)
    replay = None
    if size >= LARGE_PAGE and WRITE_SIZES and WRITE_REPLAY and \
            any(t.key == "scraper" for t in tools) and tool_wanted("replay"):
        replay = record_writes(page, url_file, work, env, timeout)
        if "sizes" in replay:
            sizes_path = replay.pop("sizes")
            tools = tools + [Tool("replay", "write replay (the scraper's write(2) calls alone)",
                                  ("devnull", "file"),
                                  lambda url: [[WRITE_REPLAY, sizes_path]])]
    measurements = [(tool, output) for tool in tools for output in tool.outputs]

    def runs_for(tool):
        return slow_runs if tool.key in SLOW_TOOLS and size >= LARGE_PAGE else runs

    def target(tool, output):
        return "/dev/null" if output == "devnull" else str(work / f"out-{tool.key}.txt")

    results = {(t.key, o): {"runs": [], "failure": None, "summary": None}
               for t, o in measurements}

    def measure(tool, output, keep):
        record = results[(tool.key, output)]
        if record["failure"]:
            return
        m = run_pipeline(tool.build(url), str(url_file), target(tool, output), stderr_dir, env,
                         timeout)
        if not m.ok:
            detail = "; ".join(describe_status(s) for s in m.statuses if s != 0)
            tail = ""
            for f in sorted(stderr_dir.glob("stderr-*")):
                tail += f.read_text(errors="replace")[-600:]
            record["failure"] = detail + (": " + tail.strip() if tail.strip() else "")
            log(f"{page} {tool.key} {output}: FAILED {record['failure']}")
            return
        if output == "file" and record["summary"] is None:
            record["summary"] = output_summary(target(tool, output))
        if keep:
            record["runs"].append({"wall": m.wall, "cpu": m.cpu, "rss_kb": m.rss_kb})
        log(f"{page} {tool.key:8} {output:8} {'run ' if keep else 'warm'} wall {m.wall:8.3f} s"
            f"  cpu {m.cpu:8.3f} s  rss {m.rss_kb / 1024:8.1f} MiB")

    # Warm-up: page cache, nginx, Python's bytecode. The Python pipelines on a
    # 64 MB page (half a minute to two minutes a run) are warmed by their runs
    # on the typical page and by the other tools' runs on the same file.
    for tool, output in measurements:
        if runs_for(tool) == runs:
            measure(tool, output, keep=False)
    for round_index in range(runs):
        shift = round_index % len(measurements)
        for tool, output in measurements[shift:] + measurements[:shift]:
            if round_index < runs_for(tool):
                measure(tool, output, keep=True)

    out = {"page": page, "bytes": size, "url": url, "measurements": []}
    if replay is not None:
        out["replay"] = replay
    for tool, output in measurements:
        record = results[(tool.key, output)]
        entry = {"tool": tool.key, "label": tool.label, "output": output,
                 "failure": record["failure"], "summary": record["summary"],
                 "runs": record["runs"]}
        if record["runs"] and not record["failure"]:
            entry["wall"] = summarize([r["wall"] for r in record["runs"]])
            entry["cpu"] = summarize([r["cpu"] for r in record["runs"]])
            entry["rss_kb"] = summarize([r["rss_kb"] for r in record["runs"]])
        out["measurements"].append(entry)
    # Ratios pair by pair: run k of a tool against run k of the scraper with
    # the same output (the floor against the scraper to /dev/null).
    by_key = {(e["tool"], e["output"]): e for e in out["measurements"]}
    for entry in out["measurements"]:
        if entry["tool"] == "scraper" or "wall" not in entry:
            continue
        base = by_key.get(("scraper", entry["output"]))
        if not base or "wall" not in base:
            continue
        pairs = list(zip(entry["runs"], base["runs"]))
        if entry["tool"] == "replay":
            # The other way round: how many times its own writes the scraper takes.
            entry["scraper_over"] = summarize([b["wall"] / r["wall"] for r, b in pairs])
            continue
        entry["ratio"] = summarize([r["wall"] / b["wall"] for r, b in pairs])
    reference = by_key.get(("scraper", "file"), {}).get("summary")
    for entry in out["measurements"]:
        if entry["tool"] in ("scraper", "curl", "replay") or not entry["summary"] or not reference:
            continue
        theirs, ours = entry["summary"]["found_key"], reference["found_key"]
        entry["same_job"] = abs(theirs - ours) <= SAME_JOB_TOLERANCE * max(theirs, ours, 1)
    compare_outputs(out, tools, work, timeout)
    for entry in out["measurements"]:
        twin = by_key.get((entry["tool"], "file"), {})
        if "same_job" in twin:
            entry["same_job"] = twin["same_job"]
    return out


def compare_outputs(out, tools, work, timeout):
    """The peers' file output against the scraper's, byte for byte; where
    they differ, how many lines only one side has and in how many places
    (from diff), and which other peer printed the same bytes."""
    reference = work / "out-scraper.txt"
    by_key = {(e["tool"], e["output"]): e for e in out["measurements"]}
    done = []
    for tool in tools:
        entry = by_key.get((tool.key, "file"))
        path = work / f"out-{tool.key}.txt"
        if tool.key not in PEER_KEYS or not entry or not entry["summary"] or \
                not reference.exists() or not path.exists():
            continue
        same = subprocess.run(["cmp", "-s", str(reference), str(path)]).returncode == 0
        comparison = {"identical": same}
        if not same:
            try:
                diff = subprocess.run(["diff", str(reference), str(path)], capture_output=True,
                                      timeout=timeout)
                only_ours = only_theirs = places = 0
                first = None
                for line in diff.stdout.splitlines():
                    if line.startswith(b"< "):
                        only_ours += 1
                    elif line.startswith(b"> "):
                        only_theirs += 1
                    elif line[:1].isdigit():
                        places += 1
                        if first is None:
                            first = int(re.match(rb"\d+", line).group())
                comparison.update(only_scraper=only_ours, only_peer=only_theirs, places=places,
                                  first_line=first)
            except subprocess.TimeoutExpired:
                comparison["diff"] = "diff did not finish within the time limit"
            for other in done:
                if subprocess.run(["cmp", "-s", str(work / f"out-{other}.txt"),
                                   str(path)]).returncode == 0:
                    comparison["same_as"] = other
                    break
        entry["bytes_compared"] = comparison
        done.append(tool.key)
        log(f"{out['page']} {tool.key}: {comparison}")


# --- start-up ---------------------------------------------------------------


def time_to_first_line(argv, env, timeout=10.0):
    """Spawns argv with piped standard input and output and returns the
    seconds until its first output line arrives; then closes its input and
    reaps it."""
    in_read, in_write = os.pipe()
    out_read, out_write = os.pipe()
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, in_read, 0), (os.POSIX_SPAWN_DUP2, out_write, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    os.close(in_read)
    os.close(out_write)
    os.close(devnull)
    got, elapsed = b"", None
    deadline = start + timeout
    while b"\n" not in got and time.perf_counter() < deadline:
        ready, _, _ = select.select([out_read], [], [], max(0.0, deadline - time.perf_counter()))
        if not ready:
            break
        chunk = os.read(out_read, 4096)
        if not chunk:
            break
        got += chunk
    if b"\n" in got:
        elapsed = time.perf_counter() - start
    os.close(in_write)
    os.close(out_read)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    return elapsed, got.split(b"\n", 1)[0]


def bench_startup(scraper, clock_library, work, env, runs):
    result = {"runs": runs}
    prompt = []
    for _ in range(runs):
        elapsed, line = time_to_first_line([scraper], env)
        if elapsed is None or line != b"URL:":
            result["failure"] = f"no prompt (first line {line!r})"
            return result
        prompt.append(elapsed)
    result["to_prompt"] = summarize(prompt)
    echo = shutil.which("echo") or "/bin/echo"
    floor = [time_to_first_line([echo, "URL:"], env)[0] for _ in range(runs)]
    result["echo_floor"] = summarize([f for f in floor if f is not None])
    if clock_library:
        parts = {k: [] for k in ("spawn_to_load", "load_to_prompt", "init", "context",
                                 "ca_store")}
        report = work / "startup-clock.txt"
        for _ in range(runs):
            clock_env = dict(env, LD_PRELOAD=str(clock_library), STARTUP_CLOCK_OUT=str(report),
                             STARTUP_CLOCK_SPAWN_NS=str(time.clock_gettime_ns(
                                 time.CLOCK_MONOTONIC)))
            if report.exists():
                report.unlink()
            time_to_first_line([scraper], clock_env)
            if not report.exists():
                continue
            fields = report.read_text().split()
            values = dict(zip(fields[0::2], (int(v) for v in fields[1::2])))
            for k in parts:
                parts[k].append(values[k] / 1e9)
        if parts["init"]:
            tls = [i + c + s for i, c, s in zip(parts["init"], parts["context"],
                                                  parts["ca_store"])]
            rest = [p - t for p, t in zip(parts["load_to_prompt"], tls)]
            result["split"] = {k: summarize(v) for k, v in parts.items()}
            result["split"]["tls_total"] = summarize(tls)
            result["split"]["rest_in_process"] = summarize(rest)
    return result


# --- one write(2) per line -------------------------------------------------


def count_calls_and_writes(scraper, url_file, work, timeout):
    """Counts the printed lines and the write(2) calls on standard output (a
    tracepoint, with perf) in one run; None where perf can't."""
    perf = shutil.which("perf")
    tracing = pathlib.Path("/sys/kernel/tracing")
    if not (tracing / "events").exists() and os.geteuid() == 0 and tracing.is_dir():
        # A fresh machine may not have the tracing file system mounted yet.
        log("mounting tracefs on /sys/kernel/tracing for the tracepoint")
        subprocess.run(["mount", "-t", "tracefs", "nodev", str(tracing)],
                       stderr=subprocess.DEVNULL)
    if not perf:
        return None
    try:
        csv = work / "perf-stat.csv"
        with open(url_file) as stdin:
            run = subprocess.run([perf, "stat", "-x", ",", "-o", str(csv),
                                  "-e", "syscalls:sys_enter_write", "--filter", "fd == 1", "--",
                                  scraper], stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=timeout)
        counts = {}
        for line in csv.read_text().splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[0].isdigit():
                counts[fields[2]] = int(fields[0])
        if "syscalls:sys_enter_write" not in counts:
            return {"error": "write tracepoint not available"}
        return {"echo_calls": run.stdout.count(b"\n"),
                "stdout_writes": counts.get("syscalls:sys_enter_write")}
    except (subprocess.SubprocessError, OSError) as error:
        return {"error": str(error)}


def strace_writes(scraper, url_file, work, timeout):
    """write(2) count of one run by strace -c (all descriptors; the scraper
    writes nothing but its report lines on success)."""
    strace = shutil.which("strace")
    if not strace:
        return None
    summary = work / "strace.txt"
    try:
        with open(url_file) as stdin:
            subprocess.run([strace, "-f", "-c", "-e", "trace=write,writev,pwrite64,pwritev",
                            "-o", str(summary), scraper], stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=timeout)
    except subprocess.SubprocessError as error:
        return {"error": str(error)}
    counts = {}
    for line in summary.read_text().splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in ("write", "writev", "pwrite64", "pwritev"):
            counts[fields[-1]] = int(fields[3])
    return counts


def write_check(scraper, pages, urls, work, timeout):
    checks = []
    for page, _ in pages:
        url_file = work / f"{page}.check.url"
        url_file.write_text(urls[page] + "\n")
        entry = {"page": page}
        entry["strace"] = strace_writes(scraper, url_file, work, timeout)
        entry["perf"] = count_calls_and_writes(scraper, url_file, work, timeout)
        log(f"write check {page}: {entry}")
        checks.append(entry)
    return checks


# --- reports ------------------------------------------------------------------


def fmt_time(s):
    if s >= 10:
        return f"{s:.1f} s"
    if s >= 1:
        return f"{s:.2f} s"
    if s >= 0.01:
        return f"{s * 1000:.0f} ms"
    return f"{s * 1000:.1f} ms"


def fmt_ms(s):
    return f"{s * 1000:.2f} ms"


def fmt_rss(kb):
    return f"{kb / 1024:.0f} MiB" if kb >= 10 * 1024 else f"{kb / 1024:.1f} MiB"


def cell(stat, fmt):
    if stat["min"] == stat["max"]:
        return fmt(stat["median"])
    return f"{fmt(stat['median'])} ({fmt(stat['min'])}–{fmt(stat['max'])})"


OUTPUT_LABEL = {"devnull": "/dev/null", "file": "file"}


def page_label(page, size=None):
    label = dict(PAGES)[page]
    if size is None:
        return label
    return f"{label}, {size / 2**20:.0f} MiB" if size >= 2**20 else f"{label}, {size / 1000:.0f} KB"


def results_table(results, brief=False):
    rows = ["| Page | Pipeline | Output | Runs | Wall, median (min–max) | CPU | Peak RSS | "
            "Wall ÷ scraper's |",
            "|---|---|---|---|---|---|---|---|"]
    if brief:
        rows = ["| Page | Pipeline | Output | Wall, median (min–max) | Peak RSS | "
                "Wall ÷ scraper's |", "|---|---|---|---|---|---|"]
    for page in results["pages"]:
        label = page_label(page["page"], page["bytes"])
        for m in page["measurements"]:
            if m["failure"] or "wall" not in m:
                what = m["failure"] or "not run"
                what = what.replace("\n", " ").replace("|", "\\|")[:160]
                cols = [label, m["label"], OUTPUT_LABEL[m["output"]]]
                if not brief:
                    cols.append("–")
                cols += [f"failed: {what}", "", ""] + ([] if brief else [""])
                rows.append("| " + " | ".join(cols) + " |")
                continue
            ratio = "1 (reference)" if m["tool"] == "scraper" else (
                f"{m['ratio']['median']:.2f}× ({m['ratio']['min']:.2f}–{m['ratio']['max']:.2f})"
                if "ratio" in m else "–")
            if "scraper_over" in m:
                over = m["scraper_over"]
                ratio = (f"scraper ÷ replay: {over['median']:.2f}× "
                         f"({over['min']:.2f}–{over['max']:.2f})")
            if m.get("same_job") is False:
                ratio += " (not the same job: see below)"
            cols = [label, m["label"].replace("|", "\\|"), OUTPUT_LABEL[m["output"]]]
            if not brief:
                cols.append(str(len(m["runs"])))
            cols.append(cell(m["wall"], fmt_time))
            if not brief:
                cols.append(cell(m["cpu"], fmt_time))
            cols += [cell(m["rss_kb"], fmt_rss), ratio]
            rows.append("| " + " | ".join(cols) + " |")
    return "\n".join(rows)


def bytes_cell(m):
    """Whether a peer printed the scraper's bytes, and where not, how far
    apart the two are."""
    c = m.get("bytes_compared")
    if not c:
        return ""
    if c["identical"]:
        return "identical"
    if "only_peer" not in c:
        return "differ (" + c.get("diff", "not compared") + ")"
    text = (f"differ, first after line {c['first_line']:,}: {c['only_peer']:,} lines only "
            f"here, {c['only_scraper']:,} only in the scraper's, in {c['places']:,} places")
    if c.get("same_as"):
        text += f"; the same bytes as {c['same_as']}'s"
    return text


def job_table(results):
    rows = ["| Page | Pipeline | Lines printed | found key lines | Bytes printed | Same job | "
            "Bytes against the scraper's |",
            "|---|---|---|---|---|---|---|"]
    for page in results["pages"]:
        for m in page["measurements"]:
            if m["output"] != "file" or not m["summary"] or m["tool"] == "replay":
                continue
            s = m["summary"]
            same = {True: "yes", False: "**no**"}.get(m.get("same_job"), "")
            if m["tool"] == "scraper":
                same = "reference"
            rows.append(f"| {page['page']} | {m['label']} | {s['lines']} | {s['found_key']} | "
                        f"{s['bytes']} | {same} | {bytes_cell(m)} |")
    return "\n".join(rows)


def startup_section(startup):
    if "failure" in startup:
        return f"Start-up could not be measured: {startup['failure']}.\n"
    lines = [f"Time from spawning the process to reading the \"URL:\" line from its standard "
             f"output, {startup['runs']} runs: **{cell(startup['to_prompt'], fmt_ms)}** "
             f"(median (min–max)); the same for `echo URL:`, the floor of spawning any "
             f"dynamically linked program here: {cell(startup['echo_floor'], fmt_ms)}.", ""]
    split = startup.get("split")
    if split:
        lines += ["Split, measured inside the process by a preloaded clock "
                  "(`bench/e2e/startup_clock.cpp`):", "",
                  "| Phase | Median (min–max) |", "|---|---|",
                  f"| spawn, exec, dynamic loading (libssl, libcrypto, libstdc++) | "
                  f"{cell(split['spawn_to_load'], fmt_ms)} |",
                  f"| TLS: library initialisation (`OPENSSL_init_ssl`) | "
                  f"{cell(split['init'], fmt_ms)} |",
                  f"| TLS: context and cipher settings | {cell(split['context'], fmt_ms)} |",
                  f"| TLS: CA store loading | {cell(split['ca_store'], fmt_ms)} |",
                  f"| TLS set-up in all | {cell(split['tls_total'], fmt_ms)} |",
                  f"| everything else, from the first constructor to the prompt | "
                  f"{cell(split['rest_in_process'], fmt_ms)} |", ""]
    return "\n".join(lines)


def write_check_note(results):
    """Names the run of the check when it was made apart from the timings."""
    apart = results.get("write_check_run")
    if not apart:
        return ""
    return (f"Checked on its own (`BENCH_ONLY=write-check`) on {apart['date']}, scraper "
            f"commit {apart['commit']}.\n\n")


def write_check_section(checks):
    lines = ["| Page | write(2) calls (`strace -c`) | printed lines | "
             "write(2) on standard output (tracepoint) | One write per call |",
             "|---|---|---|---|---|"]
    for c in checks:
        strace = c.get("strace") or {}
        perf = c.get("perf") or {}
        writes = sum(v for k, v in strace.items() if isinstance(v, int)) if strace else None
        calls, stdout = perf.get("echo_calls"), perf.get("stdout_writes")
        verdict = "–"
        if calls is not None and stdout is not None:
            verdict = "yes" if calls == stdout and (writes is None or writes == calls) else "**no**"
        lines.append(f"| {c['page']} | {writes if writes is not None else strace.get('error', '–')}"
                     f" | {calls if calls is not None else perf.get('error', '–')} | "
                     f"{stdout if stdout is not None else '–'} | {verdict} |")
    return "\n".join(lines)


def targets_section(results):
    lines = []
    for page in results["pages"]:
        by = {(m["tool"], m["output"]): m for m in page["measurements"]}
        for output in ("devnull", "file"):
            base = by.get(("scraper", output))
            if not base or "wall" not in base:
                lines.append(f"- {page['page']}, output to {OUTPUT_LABEL[output]}: the scraper "
                             f"did not complete the run.")
                continue
            for tool in ["soup", "lxml"] + PEER_KEYS:
                m = by.get((tool, output))
                if not m or "ratio" not in m:
                    continue
                verdict = "met" if m["ratio"]["median"] > 1 else "**missed**"
                if m.get("same_job") is False:
                    verdict = "not comparable, the two did not do the same job"
                lines.append(f"- {page['page']}, to {OUTPUT_LABEL[output]}: faster than "
                             f"{m['label']}: {verdict} ({m['ratio']['median']:.2f}× its time).")
        for output in ("devnull", "file"):
            m = by.get(("replay", output))
            if not m or "scraper_over" not in m:
                continue
            over = m["scraper_over"]["median"]
            if output == "devnull":
                verdict = "met" if over <= FLOOR_TARGET else "**missed**"
                lines.append(f"- {page['page']}, to /dev/null: end to end at most "
                             f"{FLOOR_TARGET}× the write replay: {verdict} ({over:.2f}×).")
            else:
                lines.append(f"- {page['page']}, to a file: end to end {over:.2f}× the write "
                             f"replay (no target).")
        base = by.get(("scraper", "devnull"))
        if base and "rss_kb" in base and page["bytes"] >= LARGE_PAGE:
            factor = base["rss_kb"]["max"] * 1024 / page["bytes"]
            verdict = "met" if factor <= RSS_TARGET else "**missed**"
            lines.append(f"- {page['page']}: peak RSS at most {RSS_TARGET}× the page: {verdict} "
                         f"({factor:.2f}× at the highest run).")
    return "\n".join(lines)


def write_chart(results, out_dir):
    gnuplot = shutil.which("gnuplot")
    data = out_dir / "chart.dat"
    columns = [("scraper", "devnull"), ("scraper", "file")] + \
        [(key, "devnull") for key in PEER_KEYS] + \
        [("soup", "devnull"), ("lxml", "devnull"), ("curl", "devnull")]
    titles = ["scraper, to /dev/null", "scraper, to a file"] + \
        [f"{label}, /dev/null" for _, label, _, _ in PEERS] + \
        ["urllib + BeautifulSoup, /dev/null", "curl | lxml, /dev/null", "curl alone (download)"]
    rows = ["page " + " ".join(f'"{t}"' for t in titles)]
    for page in results["pages"]:
        by = {(m["tool"], m["output"]): m for m in page["measurements"]}
        values = []
        for key in columns:
            m = by.get(key)
            values.append(f"{m['wall']['median']:.6f}" if m and "wall" in m else "NaN")
        short = {"docs": "python3-doc", "links": "link-dense", "typical": "typical"}[page["page"]]
        size = page["bytes"]
        size_text = f"{size / 2**20:.0f} MiB" if size >= 2**20 else f"{size / 1000:.0f} KB"
        rows.append(f'"{short}, {size_text}" ' + " ".join(values))
    data.write_text("\n".join(rows) + "\n")
    if not gnuplot:
        log("gnuplot missing: no chart")
        return False
    subprocess.run([gnuplot, "-e", f"datafile='{data}'; outfile='{out_dir / 'chart.png'}'; "
                    f"columns={len(columns) + 1}",
                    str(HERE / "chart.gp")], check=True)
    return True


def machine_line():
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} cores, Linux {os.uname().release}"


def load_note(results):
    load = results.get("load")
    if not load:
        return ""
    return (f"Load average (1 min) {load['start']:.1f} at the start of the run and "
            f"{load['end']:.1f} at its end (`uptime`; the machine is shared).")


# The README's short table: one row per pipeline, one column per page.
SUMMARY_TOOLS = ["scraper"] + PEER_KEYS + ["lxml", "soup", "curl"]


def summary_table(results):
    pages = results["pages"]
    head = "| Pipeline | " + " | ".join(page_label(p["page"], p["bytes"]) for p in pages) + " |"
    rows = [head, "|---" * (len(pages) + 1) + "|"]
    for key in SUMMARY_TOOLS:
        label, cells = None, []
        for page in pages:
            m = {e["tool"]: e for e in page["measurements"] if e["output"] == "devnull"}.get(key)
            if not m:
                cells.append("–")
                continue
            label = m["label"]
            if "wall" not in m:
                cells.append("failed")
                continue
            text = fmt_time(m["wall"]["median"])
            if "ratio" in m:
                r = m["ratio"]["median"]
                text += f" ({r:.1f}×)" if r >= 0.95 else f" ({r:.2f}×)"
            if key != "curl":
                text += ", " + fmt_rss(m["rss_kb"]["max"])
            if m.get("bytes_compared"):
                text += ", same bytes" if m["bytes_compared"]["identical"] else ", other bytes"
            cells.append(text)
        if label:
            rows.append(f"| {label} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def write_summary(results, readme):
    """The short table of the project's README, between its summary markers."""
    text = readme.read_text()
    begin, end = text.find("<!-- e2e-summary-begin -->"), text.find("<!-- e2e-summary-end -->")
    if begin < 0 or end < begin:
        log(f"{readme} has no e2e-summary markers: left unchanged")
        return
    block = ["<!-- e2e-summary-begin -->",
             f"Measured on {results['date']} ({results['machine']}) by `scripts/bench`: "
             "median wall time to `/dev/null`, the alternative's time over the scraper's in "
             "brackets, the highest peak memory, and for the peers whether they printed the "
             "scraper's bytes. " + load_note(results), "", summary_table(results),
             "<!-- e2e-summary-end -->"]
    end += len("<!-- e2e-summary-end -->")
    readme.write_text(text[:begin] + "\n".join(block) + text[end:])


def write_reports(results, out_dir, readme):
    md = ["# End-to-end benchmark", "",
          f"Generated by `scripts/bench` on {results['date']} ({results['machine']}; "
          f"nginx on 127.0.0.1 serving the pages; scraper commit {results['commit']}). "
          "Whole processes, timed after a warm-up; CPU is user + system time, "
          "peak RSS the maximum resident set (a pipeline: the sum over its processes). The "
          "ratio is the alternative's wall time over the scraper's in the same round, "
          "run by run, with the same output (the download alone against the scraper to "
          "/dev/null); above 1 the scraper is faster. The Python pipelines print with "
          "Python's default buffering, the peers (Go, Java, Node) through a 64 KiB buffer; "
          "the scraper writes and flushes each line on its own. "
          f"Runs: {results['runs']} after a warm-up run of each; the Python pipelines and the "
          f"peers on the 64 MB pages (seconds to a few minutes a run) get {results['slow_runs']} "
          "and no warm-up run of their own: their runs on the typical page and the other "
          "tools' runs on the same file warm the caches they use. " + load_note(results),
          "", results_table(results), "", "![Wall time per page](chart.png)", "",
          "## The same job?", "",
          "What each pipeline printed to a file. The found-key lines are the comparable "
          "count: the parsers differ a little, so within "
          f"{SAME_JOB_TOLERANCE:.0%} of the scraper's counts as the same job. The scraper's "
          "element form is indented over several lines, so its line count is higher. The "
          "peers write the scraper's element form over their own parser's tree, so their "
          "output is compared byte for byte with the scraper's (`cmp`, then `diff`).", "",
          job_table(results), "",
          "## Targets", "", targets_section(results), "",
          "## Start-up to the prompt", "", startup_section(results["startup"]), "",
          "## One write(2) per printed line", "",
          write_check_note(results) + write_check_section(results["write_check"]), ""]
    (out_dir / "results.md").write_text("\n".join(md))
    if not str(readme) or str(readme) == ".":
        return
    # Links in the block are relative to the page that holds it.
    here = pathlib.Path(os.path.relpath(out_dir, readme.parent)).as_posix()
    block = ["<!-- e2e-begin -->",
             "`./scripts/bench` regenerates this table and the chart (20 to 45 minutes; "
             "`BENCH_RUNS=1 BENCH_SLOW_RUNS=1 ./scripts/bench` is a quick check). It serves "
             "the pages with nginx on 127.0.0.1 and times whole processes: the scraper, "
             "the peers a user would pick instead (Go's x/net/html and goquery, Java's jsoup, "
             "Node's htmlparser2 and cheerio, each fetching the page itself and writing the "
             "scraper's lines; sources in [e2e/peers/](e2e/peers/)), "
             "Python urllib + BeautifulSoup (html.parser), curl piped into a Python lxml "
             "script, and curl alone as the floor.", "",
             f"Measured on {results['date']} ({results['machine']}): "
             "median wall time (min–max) of the whole process, peak resident memory, and "
             "the alternative's wall time over the scraper's in the same round. Details, "
             "start-up split and the write(2) check: "
             f"[{here}/results.md]({here}/results.md). " + load_note(results), "",
             results_table(results, brief=True), "",
             f"![End-to-end wall time]({here}/chart.png)", "<!-- e2e-end -->"]
    text = readme.read_text()
    begin, end = text.find("<!-- e2e-begin -->"), text.find("<!-- e2e-end -->")
    if begin < 0 or end < begin:
        log("README has no e2e markers: left unchanged")
        return
    end += len("<!-- e2e-end -->")
    readme.write_text(text[:begin] + "\n".join(block) + text[end:])
    top = readme.parent.parent / "README.md"
    if top.exists():
        write_summary(results, top)


# --- main -------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scraper")
    parser.add_argument("--pages", help="directory with docs, links, typical")
    parser.add_argument("--report-only", metavar="RESULTS_JSON",
                        help="rewrite results.md, the chart and the README block from a "
                             "results.json of an earlier run")
    parser.add_argument("--startup-clock", help="the built startup_clock library")
    parser.add_argument("--rusage-exec", help="the built rusage_exec helper")
    parser.add_argument("--write-sizes", help="the built write_sizes preload library")
    parser.add_argument("--write-replay", help="the built write_replay program")
    parser.add_argument("--peers", help="the folder of the built peers (bench/e2e/peers)")
    parser.add_argument("--out", default=str(HERE))
    parser.add_argument("--readme", default=str(HERE.parent / "README.md"))
    parser.add_argument("--workdir")
    args = parser.parse_args()
    out_dir = pathlib.Path(args.out)
    if args.report_only:
        results = json.loads(pathlib.Path(args.report_only).read_text())
        if not os.environ.get("BENCH_TOOLS"):
            write_chart(results, out_dir)
        write_reports(results, out_dir, pathlib.Path(args.readme))
        return
    if not (args.scraper and args.pages and args.rusage_exec and args.workdir):
        parser.error("--scraper, --pages, --rusage-exec and --workdir are needed for a run")

    global RUSAGE_EXEC, SCRAPER, WRITE_SIZES, WRITE_REPLAY
    RUSAGE_EXEC = str(pathlib.Path(args.rusage_exec).resolve())
    SCRAPER = str(pathlib.Path(args.scraper).resolve())
    if args.write_sizes and args.write_replay:
        WRITE_SIZES = str(pathlib.Path(args.write_sizes).resolve())
        WRITE_REPLAY = str(pathlib.Path(args.write_replay).resolve())
    runs = max(1, env_int("BENCH_RUNS", 5))
    slow_runs = max(1, min(runs, env_int("BENCH_SLOW_RUNS", 2)))
    startup_runs = max(1, env_int("BENCH_STARTUP_RUNS", 30))
    timeout = env_int("BENCH_TIMEOUT", 900)
    scraper = str(pathlib.Path(args.scraper).resolve())
    curl = shutil.which("curl")
    work = pathlib.Path(args.workdir).resolve()
    env = dict(os.environ, PYTHONIOENCODING="utf-8")

    # Served from a world-readable directory of its own: nginx's workers drop
    # root to an unprivileged user.
    served = work / "www"
    served.mkdir(parents=True, exist_ok=True)
    served.chmod(0o755)
    work.chmod(0o755)
    wanted = {p.strip() for p in os.environ.get("BENCH_PAGES", "").split(",") if p.strip()}
    pages = []
    for page, label in PAGES:
        if wanted and page not in wanted:
            continue
        source = pathlib.Path(args.pages) / f"{page}.html"
        if not source.exists():
            log(f"page {source} missing: skipped")
            continue
        link = served / f"{page}.html"
        if link.exists():
            link.unlink()
        try:
            os.link(source, link)
        except OSError:
            shutil.copyfile(source, link)
        link.chmod(0o644)
        pages.append((page, label))

    nginx = Nginx(work, served)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    results = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "machine": machine_line(), "runs": runs, "slow_runs": slow_runs,
               "load": {"start": os.getloadavg()[0]}}
    try:
        commit = subprocess.run(["git", "-C", str(HERE), "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
    except OSError:
        commit = "unknown"
    try:
        dirty = subprocess.run(["git", "-C", str(HERE.parent.parent), "status", "--porcelain",
                                "--untracked-files=no", "--", "src", "CMakeLists.txt"],
                               capture_output=True, text=True).stdout.strip()
    except OSError:
        dirty = ""
    results["commit"] = (commit or "unknown") + (" with uncommitted changes under src/"
                                                 if dirty else "")
    if os.environ.get("BENCH_ONLY") == "write-check":
        previous = json.loads((out_dir / "results.json").read_text())
        try:
            nginx.start()
            urls = {page: nginx.url(page) for page, _ in pages}
            previous["write_check"] = write_check(scraper, pages, urls, work, timeout)
        finally:
            nginx.stop()
        previous["write_check_run"] = {"date": results["date"], "commit": results["commit"]}
        (out_dir / "results.json").write_text(json.dumps(previous, indent=1) + "\n")
        write_reports(previous, out_dir, pathlib.Path(args.readme))
        log(f"wrote {out_dir / 'results.md'}")
        return
    try:
        nginx.start()
        log(f"nginx pid {nginx.pid} on 127.0.0.1:{nginx.port}")
        urls = {page: nginx.url(page) for page, _ in pages}
        if tool_wanted("startup"):
            results["startup"] = bench_startup(scraper, args.startup_clock, work, env,
                                               startup_runs)
        else:
            results["startup"] = {"failure": "not measured in this run (BENCH_TOOLS)"}
        log(f"start-up: {results['startup']}")
        tools = [t for t in make_tools(scraper, curl, args.peers) if tool_wanted(t.key)]
        # The typical page first: it warms the Python pipelines for the rest.
        order = sorted(pages, key=lambda p: p[0] != "typical")
        measured = {}
        for page, _ in order:
            measured[page] = bench_page(page, served / f"{page}.html", urls[page], tools, work,
                                        env, runs, slow_runs, timeout)
        results["pages"] = [measured[page] for page, _ in pages]
        results["write_check"] = (write_check(scraper, pages, urls, work, timeout)
                                  if tool_wanted("write-check") else [])
    finally:
        nginx.stop()
    results["load"]["end"] = os.getloadavg()[0]
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    if not os.environ.get("BENCH_TOOLS"):  # a partial run has too few columns for the chart
        write_chart(results, out_dir)
    write_reports(results, out_dir, pathlib.Path(args.readme))
    log(f"wrote {out_dir / 'results.md'}")


if __name__ == "__main__":
    main()
