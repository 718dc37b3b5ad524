#!/usr/bin/python3
"""The browser panel of m2100d in headless Chromium, against the simulator.

Each case starts the simulator on a pseudo-terminal (with its frame trace,
read back as the switcher's own reports) and m2100d on a free loopback
port, drives the page with Selenium and checks the result on the
simulator. Every process started here is stopped by its id, also on
failure. Exit status 77 (skipped) when Chromium, its driver or Selenium is
missing.

    web_panel_test.py --sim build/sim/m2100-sim --daemon build/service/m2100d
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

ARGS = None
# A change pushed by another client shows within this; the line lost or back
# within the service's back-off (at most 5 s) and a poll.
PUSH_S = 1.0
TRAFFIC_POLL_S = 2.0  # the page's own traffic read
LINE_S = 15.0

# The simulator's destination codes in its crosspoint and lock reports.
DEST_CODES = {0x01: "pgm", 0x02: "pst", 0x40: "aux1", 0x80: "aux2"}
DEST_INDEXES = {0x01: "pgm", 0x02: "pst", 0x03: "aux1", 0x04: "aux2"}


def die_with_parent():
    # A child of a test that is killed at its time-out ends with it.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def stop(process):
    if process is None:
        return
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
    if process.stdout:
        process.stdout.close()


def wait_for(condition, seconds, what):
    """Asks `condition` until it holds, at most `seconds`; fails naming `what`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("not within %.1f s: %s" % (seconds, what))
        time.sleep(0.05)


class Sim:
    """m2100-sim on a pseudo-terminal at `link`, tracing its frames to a file."""

    def __init__(self, folder, *faults):
        self.link = os.path.join(folder, "line")
        self.trace_path = os.path.join(folder, "sim-trace-%d.txt" % time.monotonic_ns())
        self.faults = [w for f in faults for w in ("--fault", f)]
        self.process = None

    def start(self):
        self.trace = open(self.trace_path, "w")
        self.process = subprocess.Popen(
            [ARGS.sim, "--baud", "0", "--link", self.link, "--trace"] + self.faults,
            stdout=subprocess.PIPE, stderr=self.trace, preexec_fn=die_with_parent)
        if not self.process.stdout.readline():
            raise AssertionError("the simulator printed no device")
        return self

    def stop(self):
        stop(self.process)
        self.trace.close()

    def frames(self, direction, kind, command):
        """The data bytes of every frame of `kind` for `command` that the
        simulator sent ("tx") or received ("rx")."""
        found = []
        with open(self.trace_path) as trace:
            for line in trace:
                words = line.split()
                if len(words) < 8 or words[1:3] != ["sim", direction]:
                    continue
                frame = [int(w, 16) for w in words[3:]]
                if frame[0] == 0x02 and frame[2] == kind and frame[4] == command:
                    found.append(frame[4:-1])
        return found

    def reports(self, command):
        """The data bytes of every report the simulator sent for `command`."""
        return self.frames("tx", 0x03, command)

    def sets(self):
        """Each crosspoint set the simulator was sent, as (destination, source)."""
        found = []
        for data in self.frames("rx", 0x01, 0x06):
            for i in range(0, len(data) - 4, 5):
                found.append((DEST_CODES.get(data[i + 2], DEST_INDEXES.get(data[i + 2], "?")), data[i + 3]))
        return found

    def crosspoints(self):
        """PGM, PST, Aux1 and Aux2 as the simulator last reported each, in
        a report of all four or of one alone."""
        found = {}
        for data in self.reports(0x06):
            for i in range(0, len(data) - 4, 5):
                # A destination's own Get comes back in the index form it was asked in.
                found[DEST_CODES.get(data[i + 2], DEST_INDEXES.get(data[i + 2], "?"))] = data[i + 3]
        return found

    def bypass(self):
        reports = self.reports(0x51)
        return bool(reports[-1][1]) if reports else None

    def locks(self):
        reports = self.reports(0x52)
        if not reports:
            return None
        return {name for code, name in DEST_CODES.items() if reports[-1][1] & code}


class Daemon:
    def __init__(self, folder, line, *extra):
        self.args = [ARGS.daemon, "--port", line, "--no-log", "--http", "127.0.0.1:0"] + list(extra)
        self.process = None
        self.folder = folder

    def start(self):
        if self.process is not None:
            # Again on the same port, as a restarted service would be.
            self.args[self.args.index("127.0.0.1:0")] = "127.0.0.1:%d" % self.port
        self.process = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        cwd=self.folder, preexec_fn=die_with_parent)
        first = self.process.stdout.readline().decode()
        self.port = int(first.rsplit(":", 1)[1]) if ":" in first else 0
        if self.port <= 0:
            raise AssertionError("m2100d named no address: %r" % first)
        self.url = "http://127.0.0.1:%d/" % self.port
        return self

    def stop(self):
        stop(self.process)

    def post(self, path, body, token=None):
        request = urllib.request.Request(self.url + path.lstrip("/"), data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        if token:
            request.add_header("Authorization", "Bearer " + token)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)


def new_browser(width=1280, height=800):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=%d,%d" % (width, height), "--lang=en-US"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The driver, and with it the browser, ends with this script.
    service = Service(CHROMEDRIVER, popen_kw={"preexec_fn": die_with_parent})
    return webdriver.Chrome(service=service, options=options)


def source_button(browser, dest, source):
    return browser.find_element(By.CSS_SELECTOR, 'button[data-dest="%s"][data-source="%d"]' % (dest, source))


def lit(browser, dest):
    """The source lit for `dest`, 0 for none; fails if more than one is."""
    pressed = browser.find_elements(By.CSS_SELECTOR, 'button[data-dest="%s"][aria-pressed="true"]' % dest)
    assert len(pressed) <= 1, "more than one source lit for " + dest
    return int(pressed[0].get_attribute("data-source")) if pressed else 0


def traffic_rows(browser):
    """The traffic table's rows as text, read at one moment (the page
    replaces the rows as records come)."""
    return browser.execute_script(
        "return Array.from(document.querySelectorAll('#traffic tbody tr'), (row) => row.innerText);")


def banner(browser):
    element = browser.find_element(By.CSS_SELECTOR, '[role="status"]')
    return element.get_attribute("data-line"), element.text


def open_panel(browser, daemon):
    browser.get(daemon.url)
    wait_for(lambda: banner(browser)[0] == "up", LINE_S, "the banner says the line is up")
    wait_for(lambda: lit(browser, "pgm") != 0, LINE_S, "the state is shown")


class PanelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = new_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="m2100-web-")
        self.started = []
        self.browser.delete_all_cookies()

    def tearDown(self):
        for thing in reversed(self.started):
            thing.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, thing):
        self.started.append(thing)
        return thing.start()

    def rig(self, *faults, daemon_args=()):
        sim = self.start(Sim(self.folder, *faults))
        daemon = self.start(Daemon(self.folder, sim.link, *daemon_args))
        return sim, daemon

    # A service that asks for `token`, its page open at the token dialog.
    def rig_asking_token(self, token):
        token_file = os.path.join(self.folder, "token")
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(token + "\n")
        sim, daemon = self.rig(daemon_args=("--token-file", token_file))
        self.browser.get(daemon.url)
        dialog = self.browser.find_element(By.ID, "token-dialog")
        wait_for(lambda: dialog.get_attribute("open") is not None, 5, "the page asks for the token")
        return sim, daemon, dialog

    def assert_no_policy_violations(self):
        for entry in self.browser.get_log("browser"):
            self.assertNotIn("Content Security Policy", entry["message"])

    def test_the_page_files_go_out_with_their_policy_get_and_head_only(self):
        sim, daemon = self.rig()

        def ask(method, path):
            request = urllib.request.Request(daemon.url + path.lstrip("/"), method=method)
            try:
                with urllib.request.urlopen(request, timeout=10) as answer:
                    return answer.status, answer.headers, answer.read()
            except urllib.error.HTTPError as error:
                return error.code, error.headers, error.read()

        status, headers, body = ask("GET", "/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        policy = headers["Content-Security-Policy"]
        for directive in ("default-src 'none'", "script-src 'self'", "style-src 'self'", "frame-ancestors 'none'",
                          "base-uri 'none'", "form-action 'none'"):
            self.assertIn(directive, policy)
        self.assertNotIn(b"<script>", body)
        self.assertNotIn(b"style=", body)
        status, headers, head_body = ask("HEAD", "/")
        self.assertEqual((status, head_body, int(headers["Content-Length"])), (200, b"", len(body)))
        self.assertEqual(ask("GET", "/panel.js")[1]["Content-Type"], "text/javascript; charset=utf-8")
        status, headers, body = ask("POST", "/")
        self.assertEqual((status, headers["Allow"]), (405, "GET, HEAD"))
        status, headers, body = ask("GET", "/nothing")
        self.assertEqual((status, json.loads(body)["error"]), (404, "not-found"))

    def test_the_first_state_waits_for_one_stylesheet_and_one_script(self):
        # Each file the page fetches before its first state costs the
        # browser a request and a task; the panel's start is held to two.
        # The tab's icon is not counted: the browser fetches it on its own
        # after the page has loaded, and nothing waits for it, so whether it
        # starts before or after the first state is only a matter of timing.
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        before = self.browser.execute_script("""
            const shown = performance.getEntriesByName("first-state")[0].startTime;
            return performance.getEntriesByType("resource")
                .map((r) => ({path: new URL(r.name).pathname, start: r.startTime}))
                .filter((r) => r.start < shown && !r.path.startsWith("/api/") && r.path !== "/icon.svg")
                .map((r) => r.path).sort();""")
        self.assertEqual(before, ["/panel.css", "/panel.js"])
        self.assertEqual(lit(self.browser, "pgm"), sim.crosspoints()["pgm"])
        self.assert_no_policy_violations()

    def test_click_sets_crosspoint_on_the_switcher_and_lights_the_button(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        source_button(self.browser, "pgm", 5).click()
        wait_for(lambda: sim.crosspoints().get("pgm") == 5, PUSH_S * 3, "the simulator has PGM 5")
        wait_for(lambda: lit(self.browser, "pgm") == 5, PUSH_S, "PGM 5 lit")
        outcome = self.browser.find_element(By.ID, "outcome")
        self.assertEqual(outcome.get_attribute("data-outcome"), "ok")
        self.assertIn("Set Succeed.", outcome.text)
        self.assertIn("The switcher accepted the set.", outcome.text)
        # The traffic table and the plot show the exchanges.
        wait_for(lambda: "PGM" in self.browser.find_element(By.ID, "traffic").text, 5, "the set in the traffic")
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, "#plot rect.bar"))
        self.assert_no_policy_violations()

    def test_changes_from_elsewhere_and_another_browser_show_within_a_second(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        daemon.post("/api/crosspoint", {"dest": "aux1", "source": 11})
        wait_for(lambda: lit(self.browser, "aux1") == 11, PUSH_S, "an HTTP set shows")
        other = new_browser()
        try:
            open_panel(other, daemon)
            source_button(other, "pst", 9).click()
            wait_for(lambda: lit(self.browser, "pst") == 9, PUSH_S * 2, "the other browser's set shows")
            source_button(self.browser, "aux2", 14).click()
            wait_for(lambda: lit(other, "aux2") == 14, PUSH_S * 2, "this browser's set shows in the other")
        finally:
            other.quit()
        self.assertEqual(sim.crosspoints(), {"pgm": 1, "pst": 9, "aux1": 11, "aux2": 14})

    def test_take_swaps_what_is_lit_never_a_field_typed_into(self):
        sim, daemon = self.rig(daemon_args=("--labels", os.path.join(self.folder, "names.json")))
        open_panel(self.browser, daemon)
        daemon.post("/api/labels", {"sources": {"3": "Cam 3", "11": "Cam 11"}})
        daemon.post("/api/crosspoint", {"dest": "pgm", "source": 3})
        wait_for(lambda: lit(self.browser, "pgm") == 3, PUSH_S, "PGM 3 lit")
        # The operator types 2 into the PST field; then PST is cut to 11
        # elsewhere. The field keeps what was typed, and says it was.
        field = self.browser.find_element(By.ID, "take-pst")
        field.clear()
        field.send_keys("2")
        daemon.post("/api/crosspoint", {"dest": "pst", "source": 11})
        wait_for(lambda: lit(self.browser, "pst") == 11, PUSH_S, "PST 11 lit")
        self.assertEqual(field.get_attribute("value"), "2")
        label = self.browser.find_element(By.CSS_SELECTOR, '.take-fields label[data-field="pst"]')
        self.assertIn("edited", label.text)
        preview = self.browser.find_element(By.ID, "take-preview")
        wait_for(lambda: preview.text == "TAKE: Cam 11 → PGM, Cam 3 → PST", PUSH_S, "the preview names the lit pair")
        self.browser.find_element(By.ID, "take").click()
        wait_for(lambda: sim.crosspoints().get("pgm") == 11, 3, "11 on air, as lit")
        self.assertEqual(sim.crosspoints()["pst"], 3)
        # Reset: the field follows the switcher again, and is no longer marked.
        wait_for(lambda: lit(self.browser, "pst") == 3, PUSH_S, "the TAKE shown")
        self.browser.find_element(By.ID, "take-reset").click()
        self.assertEqual(field.get_attribute("value"), "3")
        self.assertNotIn("edited", label.text)
        self.assert_no_policy_violations()

    def test_take_bypass_and_lock_reach_the_switcher(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        before = sim.crosspoints()
        self.assertNotEqual(before["pgm"], before["pst"])
        self.browser.find_element(By.ID, "take").click()
        # TAKE puts PST on program and PGM on preset.
        wait_for(lambda: sim.crosspoints().get("pgm") == before["pst"], 3, "TAKE on the simulator")
        self.assertEqual(sim.crosspoints()["pst"], before["pgm"])
        wait_for(lambda: lit(self.browser, "pgm") == before["pst"], PUSH_S, "TAKE shown")

        bypass = self.browser.find_element(By.ID, "bypass")
        self.assertEqual(bypass.get_attribute("aria-pressed"), "false")
        bypass.click()
        wait_for(lambda: sim.bypass() is True, 3, "bypass on at the simulator")
        wait_for(lambda: bypass.get_attribute("aria-pressed") == "true", PUSH_S, "bypass lit")
        self.assertIn("on", bypass.text)

        lock = self.browser.find_element(By.CSS_SELECTOR, 'button[data-lock="aux2"]')
        lock.click()
        wait_for(lambda: sim.locks() == {"aux2"}, 3, "Aux2 locked at the simulator")
        wait_for(lambda: lock.get_attribute("aria-pressed") == "true", PUSH_S, "the lock lit")
        self.browser.find_element(By.ID, "lock-all").click()
        wait_for(lambda: sim.locks() == {"pgm", "pst", "aux1", "aux2"}, 3, "all locked at the simulator")
        self.browser.find_element(By.ID, "unlock-all").click()
        wait_for(lambda: sim.locks() == set(), 3, "all unlocked at the simulator")

    def test_a_locked_bus_takes_no_set_from_the_panel_until_unlocked(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        daemon.post("/api/lock", {"dest": "aux2", "locked": True})
        aux2 = self.browser.find_element(By.ID, "dest-aux2")
        title = self.browser.find_element(By.ID, "dest-title-aux2")
        wait_for(lambda: "locked" in title.text, PUSH_S, "Aux2 says it is locked")
        self.assertRegex(title.text, r"^Aux2 source \d+ · locked$")
        self.assertTrue(aux2.find_element(By.CSS_SELECTOR, ".padlock").is_displayed())
        sources = aux2.find_elements(By.CSS_SELECTOR, "button.source")
        self.assertEqual(len(sources), 18)
        for button in sources:
            self.assertIsNotNone(button.get_attribute("disabled"), button.get_attribute("aria-label"))
        # The other buses and the lock itself stay usable.
        lock = self.browser.find_element(By.CSS_SELECTOR, 'button[data-lock="aux2"]')
        self.assertIsNone(lock.get_attribute("disabled"))
        self.assertIsNone(source_button(self.browser, "aux1", 3).get_attribute("disabled"))
        self.assertNotIn("locked", self.browser.find_element(By.ID, "dest-title-aux1").text)

        # A click on a locked source sends nothing: the page's next set, sent
        # one at a time after any earlier one, reaches the simulator alone.
        sets_before = len(sim.sets())
        ActionChains(self.browser).click(source_button(self.browser, "aux2", 9)).perform()
        source_button(self.browser, "pgm", 4).click()
        wait_for(lambda: ("pgm", 4) in sim.sets()[sets_before:], 3, "the PGM set at the simulator")
        wait_for(lambda: self.browser.find_element(By.ID, "outcome").get_attribute("data-outcome") == "ok",
                 3, "the PGM set answered")
        self.assertEqual(sim.sets()[sets_before:], [("pgm", 4)])

        lock.click()
        wait_for(lambda: sim.locks() == set(), 3, "Aux2 unlocked at the simulator")
        button = source_button(self.browser, "aux2", 9)
        wait_for(lambda: button.get_attribute("disabled") is None, PUSH_S, "Aux2's sources usable again")
        self.assertNotIn("locked", title.text)
        button.click()
        wait_for(lambda: sim.crosspoints().get("aux2") == 9, 3, "an Aux2 set after the unlock")
        self.assert_no_policy_violations()

    def test_line_lost_disables_the_controls_and_the_page_recovers_by_itself(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        # A keyboard user was on a source when the line went.
        self.browser.execute_script("arguments[0].focus()", source_button(self.browser, "pgm", 7))
        sim.stop()
        wait_for(lambda: banner(self.browser)[0] == "down", LINE_S, "the banner says the line is down")
        self.assertIn("Line down", banner(self.browser)[1])
        wait_for(lambda: source_button(self.browser, "pgm", 7).get_attribute("disabled") is not None, PUSH_S,
                 "the source buttons disabled")
        for control in self.browser.find_elements(By.CSS_SELECTOR, "#controls button"):
            self.assertIsNotNone(control.get_attribute("disabled"), control.text)
        sim.start()
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the banner says the line is up again")
        button = source_button(self.browser, "pgm", 7)
        wait_for(lambda: button.get_attribute("disabled") is None, PUSH_S, "the controls usable again")
        # The keyboard is back where it was: Enter sets the same source.
        self.assertEqual(self.browser.switch_to.active_element, button)
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        wait_for(lambda: sim.crosspoints().get("pgm") == 7, 3, "a set after the line came back")

    def test_a_silent_switcher_is_shown_as_no_reply_and_a_set_fails_with_the_reason(self):
        # No idle poll: a set would otherwise wait behind a poll's own 5 s.
        sim, daemon = self.rig("silent", daemon_args=("--poll", "0"))
        self.browser.get(daemon.url)
        wait_for(lambda: banner(self.browser)[0] == "no-reply", LINE_S + 15, "the banner says no reply")
        self.assertIn("No reply from the switcher", banner(self.browser)[1])
        # The line is open, so the controls stay usable; a set says why it failed.
        button = source_button(self.browser, "pgm", 4)
        self.assertIsNone(button.get_attribute("disabled"))
        button.click()
        outcome = self.browser.find_element(By.ID, "outcome")
        wait_for(lambda: outcome.get_attribute("data-outcome") == "failed", 10, "the set's failure shown")
        self.assertIn("no reply", outcome.text)
        self.assertIn("读取数据失败！", outcome.text)
        self.assertEqual(lit(self.browser, "pgm"), 0)
        self.assert_no_policy_violations()

    def test_the_page_comes_back_by_itself_when_the_service_does(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        daemon.stop()
        wait_for(lambda: banner(self.browser)[0] == "unreachable", LINE_S, "the banner says the service is gone")
        self.assertIsNotNone(source_button(self.browser, "pgm", 8).get_attribute("disabled"))
        restarted = time.strftime("%H:%M:%S")
        daemon.start()
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the banner says the line is up again")

        # The new service numbers its exchanges from 1: the table holds its
        # rows from its first (opening the port), none of the old one's.
        def new_rows_only():
            rows = traffic_rows(self.browser)
            return (rows and all(row[:8] >= restarted for row in rows) and
                    any("Open Com" in row for row in rows))
        wait_for(new_rows_only, 5, "the new service's exchanges from its first, and only those")
        daemon.post("/api/crosspoint", {"dest": "pgm", "source": 8})
        wait_for(lambda: lit(self.browser, "pgm") == 8, PUSH_S, "a pushed change from the new service")

    def test_a_traffic_answer_from_before_a_restart_is_not_mixed_into_the_new_record(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#traffic tbody tr"), 5, "the first rows")
        # The page's next traffic read is answered by the old service but
        # reaches the page only after the new one is connected.
        self.browser.execute_script("""
            const ask = connection.request.bind(connection);
            window.heldTraffic = null;
            connection.request = (method, path, body) => {
              if (!path.startsWith("/api/traffic") || window.heldTraffic !== null) return ask(method, path, body);
              window.heldTraffic = [];
              return ask(method, path, body).then((answer) => new Promise((resolve) => {
                window.heldTraffic.push(() => resolve(answer));
              }));
            };""")
        daemon.post("/api/crosspoint", {"dest": "pgm", "source": 9})
        wait_for(lambda: self.browser.execute_script(
            "return window.heldTraffic !== null && window.heldTraffic.length === 1"), 5, "an old answer held")
        daemon.stop()
        wait_for(lambda: banner(self.browser)[0] == "unreachable", LINE_S, "the banner says the service is gone")
        time.sleep(1.1)  # the rows' times, to the second, tell the services apart
        restarted = time.strftime("%H:%M:%S")
        daemon.start()
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the banner says the line is up again")
        self.browser.execute_script("window.heldTraffic[0]()")

        def new_rows_only():
            rows = traffic_rows(self.browser)
            return (rows and all(row[:8] >= restarted for row in rows) and
                    any("Open Com" in row for row in rows))
        wait_for(new_rows_only, 5, "the new service's exchanges from its first, and only those")
        time.sleep(TRAFFIC_POLL_S)
        self.assertTrue(new_rows_only(), "old rows came back")

    def test_a_refusal_is_shown_as_a_failure_with_the_consoles_message(self):
        sim, daemon = self.rig("nak")
        open_panel(self.browser, daemon)
        source_button(self.browser, "pgm", 3).click()
        outcome = self.browser.find_element(By.ID, "outcome")
        wait_for(lambda: outcome.get_attribute("data-outcome") == "failed", 5, "the refusal shown")
        self.assertIn("Set Error.", outcome.text)
        self.assertIn("The switcher refused the set.", outcome.text)
        self.assertIn("refused", outcome.text)
        self.assertNotEqual(lit(self.browser, "pgm"), 3)
        self.assertNotEqual(sim.crosspoints().get("pgm"), 3)

    def test_keyboard_alone_tab_to_a_source_and_enter_sets_it(self):
        sim, daemon = self.rig()
        open_panel(self.browser, daemon)
        target = None
        for _ in range(80):
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            focused = self.browser.switch_to.active_element
            if focused.get_attribute("data-source") and focused.get_attribute("aria-pressed") == "false":
                target = (focused.get_attribute("data-dest"), int(focused.get_attribute("data-source")))
                break
        self.assertIsNotNone(target, "no source button reached with Tab")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        dest, source = target
        wait_for(lambda: sim.crosspoints().get(dest) == source, 3, "%s %d at the simulator" % target)
        wait_for(lambda: lit(self.browser, dest) == source, PUSH_S, "%s %d lit" % target)

    def test_a_token_is_asked_once_and_kept_for_the_session_only(self):
        token = "0123456789abcdef0123456789abcdef"
        sim, daemon, dialog = self.rig_asking_token(token)
        self.browser.find_element(By.ID, "token-input").send_keys(token + Keys.ENTER)
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the state read with the token")
        self.assertIsNone(dialog.get_attribute("open"))
        self.assertEqual(self.browser.execute_script("return sessionStorage.getItem('m2100d.token')"), token)
        self.assertEqual(self.browser.execute_script("return localStorage.length"), 0)
        # The WebSocket took the token too: another client's set is pushed.
        daemon.post("/api/crosspoint", {"dest": "pst", "source": 17}, token)
        wait_for(lambda: lit(self.browser, "pst") == 17, PUSH_S, "a pushed change with the token")
        self.browser.refresh()
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the page again, not asking")
        self.assertIsNone(self.browser.find_element(By.ID, "token-dialog").get_attribute("open"))
        self.browser.execute_script("sessionStorage.clear()")

    def test_a_command_refused_its_token_is_shown_failed_at_once(self):
        token = "0123456789abcdef0123456789abcdef"
        sim, daemon, dialog = self.rig_asking_token(token)
        self.browser.find_element(By.ID, "token-input").send_keys(token + Keys.ENTER)
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the state read with the token")
        # The token kept is no longer the service's (a new one was made).
        self.browser.execute_script("sessionStorage.setItem('m2100d.token', 'f' + arguments[0].slice(1))", token)
        source_button(self.browser, "pgm", 3).click()
        wait_for(lambda: dialog.get_attribute("open") is not None, 5, "the command asks for the token")
        self.browser.find_element(By.ID, "token-input").send_keys("not-the-token" + Keys.ENTER)
        outcome = self.browser.find_element(By.ID, "outcome")
        # Shown at once, whatever else then asks for the token again.
        wait_for(lambda: outcome.get_attribute("data-outcome") == "failed", 5, "the command's failure shown")
        self.assertIn("failed", outcome.text)
        self.assertNotEqual(sim.crosspoints().get("pgm"), 3)
        self.browser.execute_script("sessionStorage.clear()")

    def test_a_wrong_token_is_told_refused_and_the_right_one_then_works(self):
        token = "0123456789abcdef0123456789abcdef"
        sim, daemon, dialog = self.rig_asking_token(token)
        message = self.browser.find_element(By.CSS_SELECTOR, '#token-dialog [role="alert"]')
        self.assertFalse(message.is_displayed())
        self.browser.find_element(By.ID, "token-input").send_keys("f" + token[1:] + Keys.ENTER)
        wait_for(lambda: message.is_displayed(), 5, "the refusal told in the dialog")
        self.assertIsNotNone(dialog.get_attribute("open"))
        self.assertEqual(message.text, "That token was refused; check it and try again.")
        self.assertEqual(banner(self.browser)[0], "token")
        self.assertIn("Token refused", banner(self.browser)[1])
        self.assertNotIn("unreachable", banner(self.browser)[1])
        self.assertIsNone(self.browser.execute_script("return sessionStorage.getItem('m2100d.token')"))
        self.assertEqual(self.browser.switch_to.active_element, self.browser.find_element(By.ID, "token-input"))
        self.browser.find_element(By.ID, "token-input").send_keys(token + Keys.ENTER)
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the state read with the right token")
        self.assertIsNone(dialog.get_attribute("open"))
        daemon.post("/api/crosspoint", {"dest": "aux1", "source": 6}, token)
        wait_for(lambda: lit(self.browser, "aux1") == 6, PUSH_S, "a pushed change with the token")
        self.assert_no_policy_violations()
        self.browser.execute_script("sessionStorage.clear()")

    def test_a_token_the_websocket_refuses_is_asked_again_never_told_unreachable(self):
        token = "0123456789abcdef0123456789abcdef"
        sim, daemon, dialog = self.rig_asking_token(token)
        self.browser.find_element(By.ID, "token-input").send_keys(token + Keys.ENTER)
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the state read with the token")
        # The state is read with the token, then the token kept changes
        # before the WebSocket gives it (as when the service's token is made
        # anew between the two): the service drops the socket.
        self.browser.execute_script("""
            const listen = connection.listen.bind(connection);
            connection.listen = () => {
              connection.listen = listen;
              sessionStorage.setItem("m2100d.token", "f" + arguments[0].slice(1));
              window.bannerSeen = [];
              new MutationObserver(() => window.bannerSeen.push(document.getElementById("banner").dataset.line))
                .observe(document.getElementById("banner"), {attributes: true, attributeFilter: ["data-line"]});
              listen();
            };
            connection.socket.close();""", token)
        wait_for(lambda: dialog.get_attribute("open") is not None, LINE_S, "the token asked for again")
        message = self.browser.find_element(By.CSS_SELECTOR, '#token-dialog [role="alert"]')
        self.assertEqual(message.text, "That token was refused; check it and try again.")
        self.assertEqual(banner(self.browser)[0], "token")
        self.assertNotIn("unreachable", self.browser.execute_script("return window.bannerSeen"))
        self.browser.find_element(By.ID, "token-input").send_keys(token + Keys.ENTER)
        wait_for(lambda: banner(self.browser)[0] == "up", LINE_S, "the state read with the right token")
        daemon.post("/api/crosspoint", {"dest": "aux2", "source": 8}, token)
        wait_for(lambda: lit(self.browser, "aux2") == 8, PUSH_S, "a pushed change with the token")
        self.browser.execute_script("sessionStorage.clear()")

    def test_cancel_closes_the_token_dialog_and_the_banner_says_the_token_is_needed(self):
        sim, daemon, dialog = self.rig_asking_token("0123456789abcdef0123456789abcdef")
        self.assertEqual(banner(self.browser)[0], "token")
        self.browser.find_element(By.ID, "token-cancel").click()
        wait_for(lambda: dialog.get_attribute("open") is None, 5, "the dialog closed")
        wait_for(lambda: "reload" in banner(self.browser)[1], 5, "the banner says to reload")
        self.assertEqual(banner(self.browser)[0], "token")
        self.assertIn("needs its token", banner(self.browser)[1])
        self.assertNotIn("unreachable", banner(self.browser)[1])

    def test_a_token_dialog_closed_is_not_asked_again_on_every_retry(self):
        sim, daemon, dialog = self.rig_asking_token("0123456789abcdef0123456789abcdef")
        self.browser.find_element(By.ID, "token-input").send_keys(Keys.ESCAPE)
        wait_for(lambda: dialog.get_attribute("open") is None, 5, "the dialog closed")
        # The page goes on trying (every 5 s at most); it does not ask again.
        deadline = time.monotonic() + 7
        while time.monotonic() < deadline:
            self.assertIsNone(dialog.get_attribute("open"), "the dialog came back")
            time.sleep(0.2)
        self.assertIn("needs its token", banner(self.browser)[1])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--daemon", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.sim, ARGS.daemon = os.path.abspath(ARGS.sim), os.path.abspath(ARGS.daemon)
    if webdriver is None or not CHROMIUM or not CHROMEDRIVER:
        print("skipped: chromium, chromedriver or python3-selenium is missing")
        return SKIP
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
