#!/usr/bin/python3
"""Reads the reports of `m2100ctl check` as a CI server or a script would,
and prints one line per check: the JUnit file through junitparser (Debian's
python3-junitparser), the JSON file through the json module.

  read_check_reports.py junit FILE   ->  suite totals, then "NAME<TAB>RESULT<TAB>TIME<TAB>MESSAGE"
  read_check_reports.py json FILE    ->  "NAME<TAB>RESULT<TAB>RUNS<TAB>MEDIAN"
"""
import json
import sys

from junitparser import Failure, JUnitXml, Skipped


def read_junit(path):
    xml = JUnitXml.fromfile(path)
    suites = list(xml) if xml._tag == "testsuites" else [xml]
    for suite in suites:
        print(f"suite\t{suite.name}\ttests={suite.tests}\tfailures={suite.failures}\tskipped={suite.skipped}")
        for case in suite:
            result, message = "pass", ""
            for r in case.result:
                if isinstance(r, Failure):
                    result, message = "failure", r.message or ""
                elif isinstance(r, Skipped):
                    result, message = "skipped", r.message or ""
            if case.time is None or case.time < 0:
                raise SystemExit(f"case {case.name} has no time")
            print(f"{case.name}\t{result}\t{case.time:.3f}\t{message}")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    print(f"report\tpassed={str(report['passed']).lower()}\trepeat={report['repeat']}\twrite={str(report['write']).lower()}")
    for check in report["checks"]:
        latency = check["latencyMs"]
        median = f"{latency['median']:.3f}" if latency else "-"
        print(f"{check['name']}\t{check['result']}\t{check['runs']}\t{median}")


if __name__ == "__main__":
    {"junit": read_junit, "json": read_json}[sys.argv[1]](sys.argv[2])
