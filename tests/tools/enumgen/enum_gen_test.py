#!/usr/bin/env python3
"""The name-table generator refuses tables it cannot turn into sound
lookups, naming the line, writes one header and one source per table, and
leaves files it would write unchanged untouched."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, '..', '..', '..', 'tools', 'enumgen', 'enum_gen.py')
GOOD = 'table a_enum A\n  -1 MINUS\n  0 NONE\n  1 3D\ntable b_enum B\n  0 NONE\n'
# (table, text the refusal must hold)
BAD = [
    ('  0 NONE\n', 'inside a table'),
    ('table a_enum\n  0 NONE\n', 'table <name> <stem>'),
    ('table a-enum A\n  0 NONE\n', 'table <name> <stem>'),
    ('table a_enum A\n', 'has no rows'),
    ('table a_enum A\n  x NONE\n', 'x is no integer'),
    ('table a_enum A\n  0 none\n', 'bad row'),
    ('table a_enum A\n  0 NO NE\n', 'inside a table'),
    ('table a_enum A\n  4294967296 BIG\n', 'bad row'),
    ('table a_enum A\n  0 NONE\n  1 NONE\n', 'NONE listed twice'),
    ('table a_enum A\n  0 NONE\ntable a_enum B\n  0 NONE\n', 'defined twice'),
]


def run(table_text, folder):
    table = os.path.join(folder, 'names.table')
    with open(table, 'w', encoding='utf-8') as f:
        f.write(table_text)
    return subprocess.run([sys.executable, GENERATOR, table, os.path.join(folder, 'out')],
                          capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for text, expected in BAD:
            result = run(text, folder)
            if result.returncode == 0 or expected not in result.stderr or 'names.table:' not in result.stderr:
                failures.append(f'{text!r}: {result.returncode} {result.stderr.strip()!r}, expected {expected!r}')
        result = run(GOOD, folder)
        out = os.path.join(folder, 'out', 'ipj')
        if result.returncode != 0:
            failures.append(f'good table refused: {result.stderr}')
        else:
            names = sorted(os.listdir(out))
            if names != ['a_enum.cpp', 'a_enum.h', 'b_enum.cpp', 'b_enum.h']:
                failures.append(f'files written: {names}')
            source = open(os.path.join(out, 'a_enum.cpp'), encoding='utf-8').read()
            if '{-1, u"MINUS"},\n    {0, u"NONE"},\n    {1, u"3D"},' not in source:
                failures.append('rows not written in table order')
            before = os.stat(os.path.join(out, 'a_enum.h')).st_mtime_ns
            os.utime(os.path.join(out, 'a_enum.h'), ns=(before - 10**9, before - 10**9))
            run(GOOD, folder)
            if os.stat(os.path.join(out, 'a_enum.h')).st_mtime_ns != before - 10**9:
                failures.append('an unchanged header was written again')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
