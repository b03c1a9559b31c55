"""Prints the tree that xml.etree reads from a UTF-16LE XML file, in the form
the configuration reader's tests print their own trees.

Element values follow the configuration reader's rule: the first text of the
element (its text, then the tails of its children) that is not white space
only, trimmed; attribute values are trimmed.
"""
import sys
import xml.etree.ElementTree as ET


def escape(text):
    out = []
    data = text.encode("utf-16-le")
    for i in range(0, len(data), 2):
        unit = data[i] | (data[i + 1] << 8)
        if unit == 0x5C:
            out.append("\\\\")
        elif 0x20 <= unit <= 0x7E:
            out.append(chr(unit))
        else:
            out.append("\\u%04X" % unit)
    return "".join(out)


def value_of(element):
    for text in [element.text] + [child.tail for child in element]:
        if text is not None and text.strip():
            return text.strip()
    return ""


def dump(element, depth, lines):
    pad = "  " * depth
    lines.append(pad + "<" + escape(element.tag))
    for name, value in element.attrib.items():
        lines.append(pad + "@" + escape(name) + "=" + escape(value.strip()))
    lines.append(pad + "=" + escape(value_of(element)))
    for child in element:
        dump(child, depth + 1, lines)
    lines.append(pad + "/")


def main():
    sys.setrecursionlimit(10000)
    root = ET.parse(sys.argv[1]).getroot()
    lines = []
    dump(root, 0, lines)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
