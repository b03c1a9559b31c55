"""Reads an XML form of a metadata store with python's own parser.

Usage: meta_xml_reader.py FILE.  Prints one JSON line per element below the
root, in document order: [depth, tag, attributes, text], where text is the
element's own text (None when it has none).  The text of a VALUE element
with encoding="base64" is decoded and given as hexadecimal.
"""
import base64
import json
import sys
import xml.etree.ElementTree as ET


def walk(element, depth):
    for child in element:
        text = child.text
        if child.tag == "VALUE" and child.get("encoding") == "base64":
            text = base64.b64decode(text).hex()
        elif text is not None and text.strip() == "" and len(child):
            text = None
        print(json.dumps([depth, child.tag, dict(sorted(child.attrib.items())), text], ensure_ascii=False))
        walk(child, depth + 1)


root = ET.parse(sys.argv[1]).getroot()
print(json.dumps([0, root.tag, dict(root.attrib), None]))
walk(root, 1)
