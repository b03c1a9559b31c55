#!/usr/bin/env python3
"""Makes the setup program's built-in resources that are not written by hand.

  setup_resources.py utf16 <in.xml> <out.xml>   configuration as UTF-16LE with a byte-order mark
  setup_resources.py banner <out.bmp>           the banner bitmap (24-bit BMP)
  setup_resources.py icon <image.bin> <group.bin>  icon image (RT_ICON) and its group (RT_GROUP_ICON)
  setup_resources.py extract <image.res> <folder> [TYPE/NAME ...]
      writes every resource of a resource image into folder, with a list
      (folder/resources.txt, respack's form) of all but the TYPE/NAME pairs named
"""
import struct
import sys


def utf16(source, target):
    text = open(source, encoding='utf-8').read()
    with open(target, 'wb') as out:
        out.write(b'\xff\xfe' + text.encode('utf-16-le'))


def pixels(width, height, colour):
    """Rows bottom-up, as a DIB stores them; colour(x, y) gives (b, g, r)."""
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            row += bytes(colour(x, y))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b''.join(rows)


def banner_colour(x, y, width=500, height=60):
    # A calm blue band that lightens to the right, with a thin rule below.
    if y >= height - 3:
        return (120, 80, 30)
    t = x / (width - 1)
    return (int(150 + 90 * t), int(90 + 80 * t), int(30 + 60 * t))


def banner(target, width=500, height=60):
    data = pixels(width, height, lambda x, y: banner_colour(x, y, width, height))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(target, 'wb') as out:
        out.write(header + info + data)


def icon(image_target, group_target, size=32):
    def colour(x, y):
        inside = (x - size / 2) ** 2 + (y - size / 2) ** 2 < (size / 2 - 2) ** 2
        return (200, 120, 40, 255) if inside else (0, 0, 0, 0)
    xor = pixels(size, size, colour)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)
    # The header gives twice the height: the colour image and the mask.
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = info + xor + and_mask
    with open(image_target, 'wb') as out:
        out.write(image)
    group = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHIH', size, size, 0, 0, 1, 32, len(image), 1)
    with open(group_target, 'wb') as out:
        out.write(group)


def extract(image_path, folder, left_out):
    """Every resource of a resource-only PE image, each to a file of its own."""
    import os
    data = open(image_path, 'rb').read()

    def u16(at):
        return struct.unpack_from('<H', data, at)[0]

    def u32(at):
        return struct.unpack_from('<I', data, at)[0]

    pe = u32(0x3C)
    if data[pe:pe + 4] != b'PE\0\0':
        sys.exit('not a PE image: ' + image_path)
    sections, optional_size = u16(pe + 6), u16(pe + 20)
    optional = pe + 24
    directories = optional + (112 if u16(optional) == 0x20B else 96)
    resource_rva = u32(directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        at = table + 40 * i
        spans.append((u32(at + 12), max(u32(at + 8), u32(at + 16)), u32(at + 20)))

    def offset(rva):
        for virtual, size, raw in spans:
            if virtual <= rva < virtual + size:
                return raw + rva - virtual
        sys.exit('address outside every section: %#x' % rva)

    base = offset(resource_rva)

    def entries(directory):
        at = base + directory
        count = u16(at + 12) + u16(at + 14)
        for i in range(count):
            name, target = u32(at + 16 + 8 * i), u32(at + 20 + 8 * i)
            if name & 0x80000000:
                text_at = base + (name & 0x7FFFFFFF)
                units = u16(text_at)
                key = data[text_at + 2:text_at + 2 + 2 * units].decode('utf-16-le')
            else:
                key = name
            yield key, target

    def token(key):
        if isinstance(key, int):
            return str(key)
        return '"' + key.replace('\\', '\\\\').replace('"', '\\"') + '"'

    lines = []
    for type_key, type_dir in entries(0):
        for name_key, name_dir in entries(type_dir & 0x7FFFFFFF):
            for language, leaf in entries(name_dir & 0x7FFFFFFF):
                entry = base + leaf
                start, size = offset(u32(entry)), u32(entry + 4)
                file_name = 'resource%d.bin' % len(lines)
                with open(os.path.join(folder, file_name), 'wb') as out:
                    out.write(data[start:start + size])
                pair = '%s/%s' % (type_key, name_key)
                if pair not in left_out:
                    lines.append('%s %s %d %s\n' % (token(type_key), token(name_key), language, file_name))
                else:
                    lines.append(None)
    with open(os.path.join(folder, 'resources.txt'), 'w') as out:
        out.write(''.join(line for line in lines if line))


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'utf16':
        utf16(sys.argv[2], sys.argv[3])
    elif command == 'banner':
        banner(sys.argv[2])
    elif command == 'icon':
        icon(sys.argv[2], sys.argv[3])
    elif command == 'extract':
        extract(sys.argv[2], sys.argv[3], set(sys.argv[4:]))
    else:
        sys.exit('unknown command ' + command)
