# An independent reader of a metadata store's "META" stream (version 2,
# framed): prints the frame, the payload header, the first node record, a
# walk over every node record and the first bucket's header, one line each.
# Usage: python3 meta_stream_reader.py STREAM-FILE
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
magic, length, stamp, flags = struct.unpack_from('<4siIi', d, 0)
name = d[16:32].split(b'\0')[0].decode()
bmagic, blength = struct.unpack_from('<4si', d, 32)
h = struct.unpack_from('<I10i', d, 64)
z, u = struct.unpack_from('<ii', d, 108)
# the compression layer's stream: a 16-byte header, then one zlib stream
nodes = zlib.decompressobj().decompress(d[116 + 16:116 + z])
kind, flag = struct.unpack_from('<BB', nodes, 0)
links = struct.unpack_from('<6i', nodes, 2)
value = nodes[26:26 + (flag & 15)].split(b'\0')[0].decode()
at = 116 + z
b, = struct.unpack_from('<i', d, at)
bi, bs, bk = struct.unpack_from('<3i', d, at + 4)
print(magic.hex(), length == len(d) - 32, name, bmagic.hex(), blength == len(d) - 64)
print(hex(h[0]), hex(h[1]), *h[2:])
print(u == len(nodes), kind, hex(flag), *links, value)
i = n = marked = 0
while i < len(nodes):
    k, f = nodes[i], nodes[i + 1]
    i += 5 if k == 1 else 26 + (10 if f == 0xFF else f & 15)
    marked += k != 1 and f == 0xFD
    n += 1
print(i == len(nodes), n == h[4], marked)
print(b, bi, bs, len(zlib.decompressobj().decompress(d[at + 16 + 16:at + 16 + bk])) == bs, at + 4 + b * 12 + bk <= len(d))
