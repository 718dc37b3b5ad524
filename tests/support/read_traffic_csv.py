"""Reads a traffic CSV as a script or a spreadsheet-minded user would, with
Python's csv module and the utf-8-sig encoding, which takes a leading
byte-order mark when there is one and reads plain UTF-8 as well.

    read_traffic_csv.py FILE

Prints the header's fields, then each row's operation and outcome, one line
each, tab-separated."""
import csv
import sys

with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = list(csv.DictReader(f))
    print("\t".join(rows[0].keys() if rows else []))
for row in rows:
    print(row["operation"] + "\t" + row["outcome"])
