"""Scan latency of the client: from the scanner's last key to the page's hello.

Usage: scan_bench.py PROGRAM_DIR [--codes N]

Needs a display (scripts/bench.sh gives it a virtual one, with openbox, when there is none).
Serves the test site's scan page, whose hello reports each code it receives to the server
together with the page's wall-clock time. For each of N codes (default 50) the client is sent
to the notification area with its "X" button, the code's digits and Enter are sent as key
events through the XTEST extension, as a scanner's keys arrive, and the time just before the
Enter key is taken. The latency of a code is the page's time minus that time.

It runs the codes twice: with the machine idle, then with two busy loops (two processes
spinning, stopped at the end). For each it prints the median, the 95th percentile and the worst
latency, and where the time goes, from the client's diagnostics (wall-clock stamps to the
microsecond): the capture thread taking the code, the hand-over to the window thread, the
window's return (until the frame is mapped) and hello running in the page. The target is a 95th
percentile under 20 ms in both; the exit status is 1 when it is missed. The page's clock
(its time origin plus its coarsened timer) can stand a millisecond or two off the system's, so
the parts that end in the page may come out slightly negative.
"""

import argparse
import ctypes
import os
import shutil
import signal
import math
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

from client_bench import lay_out_client

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
TARGET_MS = 20.0  # the 95th percentile, idle and under load
BUSY_LOOPS = 2
WAIT_SECONDS = 15


class Xtest:
    """Key presses and clicks through the XTEST extension of the display."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no display")

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def key(self, name):
        code = self.keycode(name)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)

    def enter(self):
        """Sends Enter; returns the wall-clock time (ms) just before it left."""
        code = self.keycode("Return")
        sent = time.time() * 1000.0
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XFlush(self.display)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return sent

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def client_shown():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^VU_Zezavaz$"],
                         capture_output=True, text=True).stdout
    return bool(out.strip())


def wait_until(condition, seconds=WAIT_SECONDS):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def hello_times(log):
    """code -> the page's time (ms) from the server's request log."""
    found = {}
    try:
        with open(log, encoding="utf-8") as f:
            for line in f:
                path = line.split("\t", 1)[0]
                if path.startswith("/hello/"):
                    code, stamp = path[len("/hello/"):].rsplit("/", 1)
                    found[urllib.parse.unquote(code)] = float(stamp)
    except OSError:
        pass
    return found


# The client's stamped diagnostic lines of one code, in the order they are written.
STAMPS = {
    "taken": re.compile(r"scan code taken at ([0-9.]+)"),
    "window thread": re.compile(r"scan code on the window thread at ([0-9.]+)"),
    "back": re.compile(r"window back at ([0-9.]+)"),
    "called": re.compile(r"hello called with [0-9]+ bytes at ([0-9.]+)"),
    "mapped": re.compile(r"frame mapped at ([0-9.]+)"),
}


def read_from(path, offset):
    with open(path, encoding="utf-8", errors="replace") as f:
        f.seek(offset)
        return f.read()


def stamps_of(text):
    """The first stamp of each kind in text (the client's log since the code was sent)."""
    found = {}
    for name, pattern in STAMPS.items():
        match = pattern.search(text)
        if match:
            found[name] = float(match.group(1))
    return found


def percentile(values, share):
    """Nearest rank: the value that share of the values do not exceed."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def summary(values):
    return "median %6.1f  p95 %6.1f  worst %6.1f" % (statistics.median(values), percentile(values, 0.95),
                                                       max(values))


def run_codes(xtest, width, log, client_log, first, count):
    """Scans count codes; returns one record of times (ms) per code."""
    records = []
    for i in range(first, first + count):
        code = "69%08d" % i
        xtest.click(width - 20, 6)  # "X"
        if not wait_until(lambda: not client_shown()):
            raise RuntimeError("the client did not hide for code %d" % i)
        time.sleep(0.2)
        offset = os.path.getsize(client_log)
        for digit in code:
            xtest.key(digit)
        sent = xtest.enter()
        if not wait_until(lambda: code in hello_times(log)):
            raise RuntimeError("hello did not receive code %s" % code)
        page = hello_times(log)[code]
        # The frame may be mapped after hello ran: wait for all of its stamps.
        wait_until(lambda: len(stamps_of(read_from(client_log, offset))) == len(STAMPS))
        stamps = stamps_of(read_from(client_log, offset))
        if len(stamps) != len(STAMPS):
            raise RuntimeError("the client's diagnostics miss stamps for code %s: %s" % (code, sorted(stamps)))
        records.append({
            "total": page - sent,
            "Enter to capture thread": stamps["taken"] - sent,
            "hand-over to window thread": stamps["window thread"] - stamps["taken"],
            "window's return": stamps["back"] - stamps["window thread"],
            "window thread to hello": page - stamps["window thread"],
            "  to hello's call": stamps["called"] - stamps["window thread"],
            "  call to hello running": page - stamps["called"],
            "window thread to mapped": stamps["mapped"] - stamps["window thread"],
        })
        wait_until(client_shown)
        time.sleep(0.3)  # the window settles before the next "X"
    return records


def report(name, records):
    """Prints one condition's figures; returns its 95th percentile of the total."""
    totals = [r["total"] for r in records]
    print("%s, %d codes: last key (Enter) to hello running in the page (ms)" % (name, len(records)))
    print("  %-28s %s" % ("total", summary(totals)))
    for part in records[0]:
        if part != "total":
            print("  %-28s %s" % (part, summary([r[part] for r in records])))
    return percentile(totals, 0.95)


def start_busy_loops():
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(BUSY_LOOPS)]


def stop(processes):
    for process in processes:
        process.kill()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("--codes", type=int, default=50)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qor-scan-bench-")
    server = client = wm = None
    busy = []
    try:
        log = os.path.join(work, "requests.log")
        server = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "http_server.py"),
                                   os.path.join(FIXTURES, "site"), "--log", log],
                                  stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline().split()[1])

        program, env = lay_out_client(args.program_dir, work, "http://127.0.0.1:%d/scan.html" % port)
        env["G_MESSAGES_DEBUG"] = "QorWebClient"
        if os.environ.get("QOR_BENCH_UNDER_XVFB"):
            # Hiding and showing the window need a window manager.
            wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
        client_log = os.path.join(work, "client.log")
        with open(client_log, "w") as out:
            client = subprocess.Popen([os.path.join(program, "QorWebClient")], cwd=program, env=env,
                                      stdout=out, stderr=subprocess.STDOUT, start_new_session=True)

        def page_loaded():
            with open(client_log, encoding="utf-8", errors="replace") as f:
                return "page loaded in tab 0" in f.read()

        if not wait_until(page_loaded, 60) or not wait_until(client_shown):
            print("the client did not show its page")
            return 1
        time.sleep(1)
        xtest = Xtest()
        width = int(subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                   text=True).stdout.split()[0])
        try:
            idle = run_codes(xtest, width, log, client_log, 0, args.codes)
            busy = start_busy_loops()
            loaded = run_codes(xtest, width, log, client_log, args.codes, args.codes)
        except RuntimeError as error:
            print(error)
            return 1
        finally:
            stop(busy)
            busy = []
            xtest.close()

        met = True
        for name, records in (("idle", idle), ("%d busy loops" % BUSY_LOOPS, loaded)):
            p95 = report(name, records)
            ok = p95 < TARGET_MS
            met = met and ok
            print("  target: 95th percentile under %.0f ms: %s" % (TARGET_MS, "met" if ok else "missed"))
        return 0 if met else 1
    finally:
        stop(busy)
        if client:
            try:
                os.killpg(client.pid, signal.SIGKILL)  # with its web processes
            except OSError:
                pass
            client.wait()
        if wm:
            wm.terminate()
            wm.wait()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
