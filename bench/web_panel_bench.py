#!/usr/bin/python3
"""The browser panel's weight and start: the bytes of all its files as the
browser fetched them (headers included), and the time from the page's
navigation to the first state on screen (its "first-state" mark), each run
from a fresh headless Chromium against m2100d and the simulator on
loopback. Then the same for a trivial page (`<p>hi</p>` from Python's own
HTTP server, its load event taken for "shown"): what the browser costs by
itself, so the panel's own part is the difference.

    bench/web_panel_bench.py build/sim/m2100-sim build/service/m2100d [RUNS]
"""
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import web_panel_test as panel  # noqa: E402  (the browser and process helpers)

ENTRIES = """
const nav = performance.getEntriesByType("navigation")[0];
const resources = performance.getEntriesByType("resource").filter((r) => !r.name.includes("/api/"));
const mark = performance.getEntriesByName("first-state")[0];
return {
  files: [nav].concat(resources).map((r) => [r.name, r.transferSize, r.encodedBodySize]),
  firstState: mark ? mark.startTime : null,
  domContentLoaded: nav.domContentLoadedEventEnd,
};
"""


LOADED = """
const nav = performance.getEntriesByType("navigation")[0];
return nav && nav.loadEventEnd > 0 ? nav.loadEventEnd : null;
"""


class TrivialPage(BaseHTTPRequestHandler):
    BODY = b"<!DOCTYPE html><p>hi</p>"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(self.BODY)))
        self.end_headers()
        self.wfile.write(self.BODY)

    def log_message(self, *args):
        pass


def load_twice(url, shown):
    """Opens `url` in a fresh browser, then again in the same one; the time
    from navigation to `shown()` (ms, from the page's clock) each time, and
    the wall time from launching the browser to the first."""
    started = time.monotonic()
    browser = panel.new_browser()
    try:
        browser.get(url)
        panel.wait_for(lambda: shown(browser), 10, "the page shown")
        launch = (time.monotonic() - started) * 1000
        first = shown(browser)
        browser.get("about:blank")
        browser.get(url)
        panel.wait_for(lambda: shown(browser), 10, "the page shown again")
        return first, shown(browser), launch
    finally:
        browser.quit()


def trivial_server():
    server = ThreadingHTTPServer(("127.0.0.1", 0), TrivialPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    class Args:
        pass
    panel.ARGS = Args()
    panel.ARGS.sim, panel.ARGS.daemon = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    folder = tempfile.mkdtemp(prefix="m2100-bench-")
    sim = daemon = None
    firsts, launches, loaded, warm, trivial = [], [], [], [], []
    server = trivial_server()
    trivial_url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        sim = panel.Sim(folder).start()
        daemon = panel.Daemon(folder, sim.link).start()
        panel.wait_for(lambda: sim.crosspoints(), 10, "the line up")
        for _ in range(runs):
            # Taken in turn with the panel, so both see the same load.
            trivial.append(load_twice(trivial_url, lambda browser: browser.execute_script(LOADED)))
            started = time.monotonic()
            browser = panel.new_browser()
            try:
                browser.get(daemon.url)
                panel.wait_for(lambda: browser.execute_script(
                    "return performance.getEntriesByName('first-state').length"), 10, "the first state")
                launches.append((time.monotonic() - started) * 1000)
                found = browser.execute_script(ENTRIES)
                # Again in the same browser: the page's own cost, without
                # the renderer's first start.
                browser.get("about:blank")
                browser.get(daemon.url)
                panel.wait_for(lambda: browser.execute_script(
                    "return performance.getEntriesByName('first-state').length"), 10, "the first state again")
                warm.append(browser.execute_script(ENTRIES)["firstState"])
            finally:
                browser.quit()
            firsts.append(found["firstState"])
            loaded.append(found["domContentLoaded"])
            files = found["files"]
    finally:
        server.shutdown()
        server.server_close()
        for thing in (daemon, sim):
            if thing:
                thing.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print("| file | transferred (bytes, headers included) | body (bytes) |")
    print("|---|---|---|")
    for name, transferred, body in files:
        print("| %s | %d | %d |" % (name.split("/", 3)[-1] or "/", transferred, body))
    print("| all %d files | %d | %d |" % (len(files), sum(f[1] for f in files), sum(f[2] for f in files)))
    print()
    for label, values in (("navigation to first state shown", firsts), ("navigation to DOMContentLoaded", loaded),
                          ("browser launch to first state shown", launches),
                          ("navigation to first state shown, second page load", warm),
                          ("trivial page: navigation to load event, fresh browser", [t[0] for t in trivial]),
                          ("trivial page: navigation to load event, second page load", [t[1] for t in trivial]),
                          ("trivial page: browser launch to load event", [t[2] for t in trivial])):
        print("%s: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)" %
              (label, statistics.median(values), min(values), max(values), len(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
