#!/usr/bin/python3
"""Reads a report in CSV (RFC 4180, through Python's csv module) or JSON and
prints its records as lines of tab-separated fields, the heading first.

    read_table.py csv|json FILE

JSON null prints as \\N; the JSON total object prints as (total) followed by
its figures.
"""
import csv
import json
import sys


def text(value):
    if value is None:
        return '\\N'
    if isinstance(value, float):
        return '%.1f' % value
    return str(value)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, newline='', encoding='utf-8') as f:
        if kind == 'csv':
            rows = list(csv.reader(f, strict=True))
        else:
            objects = json.load(f)
            rows = [[k for k in objects[0] if k != 'total']] if objects and 'total' not in objects[0] else []
            for o in objects:
                if o.get('total') is True:
                    rows.append(['(total)'] + [text(v) for k, v in o.items() if k != 'total'])
                else:
                    rows.append([text(v) for v in o.values()])
    for row in rows:
        print('\t'.join(row))


if __name__ == '__main__':
    main()
