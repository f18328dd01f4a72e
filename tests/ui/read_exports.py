#!/usr/bin/env python3
"""Reads an exported grid with real readers and prints its cells as JSON:
openpyxl for .xlsx (values and number formats), html.parser for .htm."""
import json
import sys
from html.parser import HTMLParser


def read_xlsx(path):
    import openpyxl
    ws = openpyxl.load_workbook(path).active
    rows = []
    for row in ws.iter_rows():
        rows.append([{"v": c.value, "f": c.number_format} for c in row])
    return rows


class Cells(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell, self.spans = [], None, []

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""
            a = dict(attrs)
            self.spans.append((int(a.get("colspan", 1)), int(a.get("rowspan", 1))))

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_htm(path):
    p = Cells()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return {"rows": p.rows, "spans": p.spans}


kind, path = sys.argv[1], sys.argv[2]
out = read_xlsx(path) if kind == "xlsx" else read_htm(path)
print(json.dumps(out, ensure_ascii=False, default=str))
