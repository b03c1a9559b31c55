#!/usr/bin/env python3
"""Makes the setup program's built-in resources that are not written by hand.

  setup_resources.py utf16 <in.xml> <out.xml>   configuration as UTF-16LE with a byte-order mark
  setup_resources.py banner <out.bmp>           the banner bitmap (24-bit BMP)
  setup_resources.py icon <image.bin> <group.bin>  icon image (RT_ICON) and its group (RT_GROUP_ICON)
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


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'utf16':
        utf16(sys.argv[2], sys.argv[3])
    elif command == 'banner':
        banner(sys.argv[2])
    elif command == 'icon':
        icon(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + command)
