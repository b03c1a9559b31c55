# An independent reader of an identity file: the length word, the record
# unscrambled with the table of the data file, the "ID" stream's frame and
# block, the object header, and then the store's "META" stream, which the
# shared reader of store streams reads.  Prints one line each.
# Usage: python3 id_file_reader.py IDENTITY-FILE TABLE-FILE META-READER SCRATCH-FILE
import struct, subprocess, sys
d = open(sys.argv[1], 'rb').read()
table = bytes.fromhex(''.join(l.strip() for l in open(sys.argv[2]) if l.strip() and not l.startswith('//')))
n, = struct.unpack_from('<i', d, 0)
record = bytes(b ^ table[i % len(table)] for i, b in enumerate(d[4:4 + n]))
magic, length, stamp, flags = struct.unpack_from('<4siIi', record, 0)
name = record[16:32].split(b'\0')[0].decode()
bmagic, blength = struct.unpack_from('<4si', record, 32)
marker, tag, version = struct.unpack_from('<3I', record, 64)
print(len(table), n == len(d) - 4, magic.hex(), name, bmagic.hex(), length == len(record) - 32,
      blength == len(record) - 64)
print(record[64:76].hex(), hex(marker), hex(tag), version)
open(sys.argv[4], 'wb').write(record[76:])
sys.stdout.flush()
subprocess.run([sys.executable, sys.argv[3], sys.argv[4]], check=True)
