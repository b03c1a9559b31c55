"""Writes a CSV fixture with python's own csv writer.

Usage: meta_csv_fixture.py LAYOUT OUT.  LAYOUT is a JSON file holding
{"lines": [...], "rows": [[...], ...]}: the lines are written first as they
are (each ended by CR LF), then the rows through csv.writer (CR LF line
ends, fields quoted where needed), all as UTF-8 behind its signature.
"""
import csv
import json
import sys

layout = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], "w", encoding="utf-8-sig", newline="") as out:
    for line in layout.get("lines", []):
        out.write(line + "\r\n")
    csv.writer(out).writerows(layout.get("rows", []))
