"""The client against WebKitGTK's MiniBrowser on the same local page, in one run.

Usage: client_bench.py PROGRAM_DIR MINIBROWSER [--rounds N]

Needs a display (scripts/bench.sh gives it a virtual one when there is none). Serves a page
with the local test server; the page asks the server for "/loaded" once it has loaded, so
both browsers are timed by the same event: from the start of the process to that request.
Meanwhile the summed resident memory of the browser's whole process tree (its web and
network processes included) is sampled every 20 ms; its peak is the round's memory. Each
browser runs N rounds (default 3), alternating; the best time and the median peak count.
Prints both side by side, the ratios and whether the targets are met: the client no slower
than MiniBrowser, and its memory within 10 % of it.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
LOAD_LIMIT_SECONDS = 60
SETTLE_SECONDS = 2.0  # memory is still sampled this long after the page has loaded

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bench</title>
<style>body { font-family: sans-serif; } td { border: 1px solid #ccc; padding: 2px; }</style>
</head><body><h1>Tolvo 零售终端</h1><table>%s</table>
<script>window.addEventListener("load", function () { fetch("/loaded?" + Date.now()); });</script>
</body></html>
""" % "".join("<tr><td>商品 %d</td><td>%d.00</td></tr>" % (i, i) for i in range(300))


def tree_rss_kib(root):
    """Resident memory of root and all its descendants, in KiB."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            continue
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def loaded_count(log):
    try:
        with open(log) as f:
            return sum(1 for line in f if line.startswith("/loaded"))
    except OSError:
        return 0


def run_once(command, cwd, env, log):
    before = loaded_count(log)
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    peak, load_time = 0, None
    try:
        while True:
            now = time.monotonic()
            peak = max(peak, tree_rss_kib(proc.pid))
            if load_time is None and loaded_count(log) > before:
                load_time = now - start
            if load_time is not None and now - start >= load_time + SETTLE_SECONDS:
                break
            if now - start > LOAD_LIMIT_SECONDS or proc.poll() is not None:
                break
            time.sleep(0.02)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
        proc.wait()
    return load_time, peak


def lay_out_client(program_dir, work, home_url):
    """A program folder of the client under work with its home page at home_url, and the
    environment it runs in: per-user and autostart folders of its own under work."""
    program = os.path.join(work, "program")
    os.makedirs(os.path.join(program, "res"))
    for name in ("QorWebClient", "libVelKeyHook.so"):
        shutil.copy2(os.path.join(program_dir, name), program)
    for skin in ("Skin.png", "tabitem.png", "Logo.png"):
        shutil.copy2(os.path.join(program_dir, "res", skin), os.path.join(program, "res"))
    with open(os.path.join(program, "config.ini"), "w") as f:
        # The scan benchmark's keys come from a loaded machine, at times farther apart than a
        # scanner's: the burst rule is not what it measures.
        f.write("[info]\r\nmainWebAddress=%s\r\nscanMaxKeyGapMs=1000\r\n" % home_url)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CONFIG_DIRS=os.path.join(work, "xdg"), NO_AT_BRIDGE="1")
    if os.environ.get("QOR_BENCH_UNDER_XVFB"):
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    return program, env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("minibrowser")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qor-client-bench-")
    server = None
    try:
        site = os.path.join(work, "site")
        os.makedirs(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(PAGE)
        log = os.path.join(work, "requests.log")
        server = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "http_server.py"), site,
                                   "--log", log], stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline().split()[1])
        url = "http://127.0.0.1:%d/index.html" % port

        program, env = lay_out_client(args.program_dir, work, url)

        jobs = {
            "QorWebClient": ([os.path.join(program, "QorWebClient")], program),
            "MiniBrowser": ([args.minibrowser, url], work),
        }
        results = {name: [] for name in jobs}
        for _ in range(args.rounds):
            for name, (command, cwd) in jobs.items():
                results[name].append(run_once(command, cwd, env, log))

        def summary(name):
            times = [t for t, _ in results[name] if t is not None]
            peaks = [p for _, p in results[name]]
            return (min(times) if times else None), statistics.median(peaks)

        client_time, client_mem = summary("QorWebClient")
        mini_time, mini_mem = summary("MiniBrowser")
        # The ratio is the median of each round's: both ran in that round, under the same load,
        # which on a shared machine changes between rounds by more than the difference measured.
        ratios = [c[0] / m[0] for c, m in zip(results["QorWebClient"], results["MiniBrowser"])
                  if c[0] is not None and m[0] is not None]
        print("%-28s %14s %14s %8s" % ("start to first page loaded", "QorWebClient", "MiniBrowser", "ratio"))
        if not ratios:
            print("a browser did not load the page within %d s" % LOAD_LIMIT_SECONDS)
            return 1
        time_ratio = statistics.median(ratios)
        print("%-28s %12.0f ms %12.0f ms %8.2f" % ("time (best; median ratio)",
                                                   client_time * 1000, mini_time * 1000, time_ratio))
        print("%-28s %11.1f MiB %11.1f MiB %8.2f" % ("peak memory, process tree", client_mem / 1024,
                                                     mini_mem / 1024, client_mem / mini_mem))
        faster = time_ratio <= 1.0
        lighter = client_mem <= mini_mem * 1.10
        print("targets: time no slower than MiniBrowser: %s; memory within 10 %%: %s"
              % ("met" if faster else "missed", "met" if lighter else "missed"))
        return 0 if faster and lighter else 1
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
