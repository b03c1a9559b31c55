#!/usr/bin/env python3
"""Assembles compiled GX files from a JSON description, for the tests.

The file: a header of three little-endian int32 (magic, version, section
count), a table of {kind, size, position} entries, then the sections.

  {"out": "a.gx",                      where to write (or a list of such objects)
   "magic": 0x58564F5A, "version": 1002, "count": <header count override>,
   "sections": [<section>...],
   "languages": [{"language": 9, "section": <section>}...],   replacements, listed
                                                             in a section 500 built here
   "truncate": <file length>}

A section: {"kind": K} and, by kind,
  100-102  "text": "..."                   raw bytes
  200      "zero": Z, "data": "<hex>"      zero-fill size, then the initial data
  201      "code": [[opcode, [operands], line]...] or "words": [int...]
  element  "elements": [[field...]...]     name fields take a text (pooled) or an
                                           int (a raw pool offset)
           "pool": "<hex>"                 bytes put after the pooled texts
           "count": N                      the element count word as written
Any section: "body": "<hex>" replaces what the kind would build; "size" and
"position" replace its table entry's; "table_only": true writes no bytes.

Usage: gxasm.py <description.json>
"""
import json
import struct
import sys

MAGIC = 0x58564F5A
# Element kinds: words per element and the words that hold name offsets.
ELEMENTS = {202: (3, (0,)), 204: (1, (0,)), 205: (2, ()), 210: (4, (0, 1)),
            300: (3, (2,)), 302: (2, ()), 500: (4, ())}


def i32(value):
    return struct.pack('<i', value)


def instruction(opcode, operands, line):
    size = 1 + len(operands)
    header = (opcode & 0xFF) | (size & 0xFF) << 8 | (line & 0xFFFF) << 16
    return struct.pack('<I', header) + b''.join(struct.pack('<I', w & 0xFFFFFFFF) for w in operands)


def body_of(section):
    if 'body' in section:
        return bytes.fromhex(section['body'])
    kind = section['kind']
    if kind in (100, 101, 102, 211):
        return section.get('text', '').encode('utf-8')
    if kind == 200:
        return i32(section.get('zero', 0)) + bytes.fromhex(section.get('data', ''))
    if kind == 201:
        if 'words' in section:
            return b''.join(struct.pack('<I', w & 0xFFFFFFFF) for w in section['words'])
        return b''.join(instruction(op, operands, line) for op, operands, line in section.get('code', []))
    words, names = ELEMENTS[kind]
    pool = bytearray()
    out = bytearray()
    elements = section.get('elements', [])
    for element in elements:
        assert len(element) == words, (kind, element)
        for index, field in enumerate(element):
            if isinstance(field, str):
                assert index in names, (kind, element)
                offset = len(pool)
                pool += field.encode('utf-8') + b'\0'
                out += i32(offset)
            else:
                out += struct.pack('<I', field & 0xFFFFFFFF)
    pool += bytes.fromhex(section.get('pool', ''))
    return i32(section.get('count', len(elements))) + bytes(out) + bytes(pool)


def assemble(description):
    sections = list(description.get('sections', []))
    languages = description.get('languages', [])
    if languages:
        sections.append({'kind': 500, 'elements': [[0, 0, 0, 0]] * len(languages)})
    count = len(sections)
    table_at = 12
    at = table_at + 12 * count
    bodies = []
    entries = []
    for section in sections:
        body = body_of(section) if not section.get('table_only') else b''
        entries.append([section['kind'], len(body), at])
        bodies.append(body)
        at += len(body)
    replacements = []
    for language in languages:
        body = body_of(language['section'])
        section = language['section']
        replacements.append([language['language'], section['kind'], section.get('size', len(body)),
                             section.get('position', at)])
        bodies.append(body)
        at += len(body)
    if languages:
        # The language table goes last, once the replacements have places.
        index = count - 1
        last = bodies[index]
        table = {'kind': 500, 'elements': replacements}
        new = body_of(table)
        assert len(new) == len(last)
        bodies[index] = new
    for entry, section in zip(entries, sections):
        if 'size' in section:
            entry[1] = section['size']
        if 'position' in section:
            entry[2] = section['position']
    data = i32(description.get('magic', MAGIC)) + i32(description.get('version', 1002)) + i32(description.get('count', count))
    data += b''.join(b''.join(i32(v) for v in entry) for entry in entries)
    data += b''.join(bodies)
    if 'truncate' in description:
        data = data[:description['truncate']]
    return data


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        descriptions = json.load(f)
    if isinstance(descriptions, dict):
        descriptions = [descriptions]
    for description in descriptions:
        with open(description['out'], 'wb') as f:
            f.write(assemble(description))


if __name__ == '__main__':
    main()
