"""Scan latency of the client: from the scanner's last key to the page's hello, in one run.

Usage: scan_bench.py PROGRAM_DIR [--codes N]

Needs a display (scripts/bench.sh gives it a virtual one, with openbox, when there is none).
Serves the test site's scan page, whose hello reports each code it receives to the server
together with the page's wall-clock time. For each of N codes (default 60) the client is sent
to the notification area with its "X" button, the code's digits and Enter are sent as key
events through the XTEST extension, as a scanner's keys arrive, and the time just before the
Enter key is taken. The latency of a code is the page's time minus that time. Prints the
median and the worst, and whether the median is under the target of 20 ms (exit status 1
when it is not).
"""

import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

from client_bench import lay_out_client

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
TARGET_MS = 20.0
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("--codes", type=int, default=60)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qor-scan-bench-")
    server = client = wm = None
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
        latencies = []
        for i in range(args.codes):
            code = "69%08d" % i
            xtest.click(width - 20, 6)  # "X"
            if not wait_until(lambda: not client_shown()):
                print("the client did not hide for code %d" % i)
                return 1
            time.sleep(0.2)
            for digit in code:
                xtest.key(digit)
            sent = xtest.enter()
            if not wait_until(lambda: code in hello_times(log)):
                print("hello did not receive code %s" % code)
                return 1
            latencies.append(hello_times(log)[code] - sent)
            wait_until(client_shown)
            time.sleep(0.3)  # the window settles before the next "X"
        xtest.close()

        median = statistics.median(latencies)
        print("scan to hello, %d codes: median %.1f ms, worst %.1f ms, best %.1f ms"
              % (len(latencies), median, max(latencies), min(latencies)))
        met = median < TARGET_MS
        print("target: median under %.0f ms: %s" % (TARGET_MS, "met" if met else "missed"))
        return 0 if met else 1
    finally:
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
