#!/usr/bin/python3
"""Photographs the browser panel for README: m2100d and the simulator on
loopback, a few operations so that the traffic shows, then headless
Chromium at 1280x800 and 390x844 into docs/.

    scripts/panel_screenshots.py build/sim/m2100-sim build/service/m2100d
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import web_panel_test as panel  # noqa: E402  (the browser and process helpers)

SHOTS = [("web-panel.png", 1280, 800), ("web-panel-phone.png", 390, 844)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sim")
    parser.add_argument("daemon")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
    panel.ARGS = parser.parse_args()
    panel.ARGS.sim, panel.ARGS.daemon = os.path.abspath(panel.ARGS.sim), os.path.abspath(panel.ARGS.daemon)
    folder = tempfile.mkdtemp(prefix="m2100-shots-")
    sim = daemon = browser = None
    try:
        sim = panel.Sim(folder).start()
        # The banner names the line as an operator's would: COM1, here the
        # simulator's device.
        os.environ["M2100_COM1"] = sim.link
        daemon = panel.Daemon(folder, "COM1").start()
        daemon.post("/api/crosspoint", {"dest": "pgm", "source": 5})
        daemon.post("/api/lock", {"dest": "aux2", "locked": True})
        browser = panel.new_browser()
        for name, width, height in SHOTS:
            browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": width < 600})
            panel.open_panel(browser, daemon)
            panel.source_button(browser, "pst", 7).click()
            panel.wait_for(lambda: panel.lit(browser, "pst") == 7, 5, "PST 7 lit")
            panel.wait_for(lambda: len(browser.find_elements(panel.By.CSS_SELECTOR, "#traffic tbody tr")) > 3,
                           5, "traffic rows")
            browser.save_screenshot(os.path.join(panel.ARGS.out, name))
            print("wrote", os.path.join(panel.ARGS.out, name))
    finally:
        if browser:
            browser.quit()
        for thing in (daemon, sim):
            if thing:
                thing.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
