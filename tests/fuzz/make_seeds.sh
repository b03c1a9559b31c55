#!/usr/bin/env bash
# Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/.
# Needs a built test tree (for the packed resource images) and the mingw-w64
# binutils (for real PE files); run it again when a harness's input changes.
#   tests/fuzz/make_seeds.sh [build/test]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/test}"
corpus="$root/tests/fuzz/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

seed() {  # seed <harness> <name>, content on standard input
  mkdir -p "$corpus/$1"
  cat > "$corpus/$1/$2"
}

# Command lines.
printf '%s' 'setup.exe /i "C:\Program Files\Quarlex\product.msi" /qn' | seed cmdline quoted
printf '%s' 'a\\\"b "c d"e f""g \\\\"h i"' | seed cmdline backslashes
printf '%s' '"a""b" """" "" x' | seed cmdline doubled_quotes
printf '\t  lead  and  trail\t ' | seed cmdline blanks

# Scanning: the first byte is the format word.
printf '\x00%s' '12:30:15' | seed scan time
printf '\x01%s' '12.3015' | seed scan time_dotted
printf '\x02%s' '123015' | seed scan time_packed
printf '\x00%s' '2024/12/12' | seed scan date
printf '\x13%s' '12.12.99' | seed scan date_dmy
printf '\x03%s' '-45:30:15.5' | seed scan angle
printf '\x00%s' '-1.25e+010' | seed scan number
printf '\x06%s' '7FFFffff' | seed scan hex

# UTF-8 and UTF-16: the first byte is the tight destination size.
printf '\x04%s' 'Grüße €𝄞' | seed xiua mixed
printf '\x02\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82' | seed xiua illegal
printf '\x03a\x00b\xc3\xa9' | seed xiua embedded_zero

# Registry files.
seed regfile every_form.reg < "$root/tests/fixtures/registry/HKEY_LOCAL_MACHINE.reg"
/usr/bin/python3 - "$corpus/regfile/utf16.reg" <<'PY'
import sys
text = ('Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n'
        '"S"="v"\r\n"D"=dword:00000001\r\n"S"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n')
open(sys.argv[1], 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))
PY
# Sections the index of a large file must find: keys made on the way to a
# deeper key, removals above a key and of a subkey, other spellings, a
# wrapped value, the root's own section, a UTF-8 byte-order mark.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' \
  '' \
  '; A whole file ends with the line "; end".' \
  '' \
  '[HKEY_LOCAL_MACHINE\Software\Vendor\Product\Component]' \
  '"Path"="C:\\Apps\\Product"' \
  '"Count"=dword:00000002' \
  '' \
  '[HKEY_LOCAL_MACHINE\Software\vendor]' \
  '"Name"="first spelling wins"' \
  '' \
  '[HKEY_LOCAL_MACHINE\Software\Vendor\Other]' \
  '@="default"' \
  '"Blob"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\' \
  '  19,1a,1b,1c' \
  '' \
  '[-HKEY_LOCAL_MACHINE\Software\Vendor\Product]' \
  '' \
  '[HKEY_LOCAL_MACHINE\Software\VENDOR\PRODUCT\Again]' \
  '"Back"=hex(2):41,00,00,00' \
  '' \
  '[HKEY_LOCAL_MACHINE\Software\Vendor]' \
  '"Name"=-' \
  '"Name"="set again"' \
  '"Later"=dword:00000001' \
  '' \
  '[-HKEY_LOCAL_MACHINE\Software\Missing\Key]' \
  '' \
  '[HKEY_LOCAL_MACHINE]' \
  '"AtRoot"="root value"' \
  '' \
  '; end' | seed regfile index_sections.reg
{ printf '\xef\xbb\xbf'; printf '%s\r\n' 'Windows Registry Editor Version 5.00' \
  '' \
  '[HKEY_LOCAL_MACHINE\A\B\C\D]' \
  '"x"="1"' \
  '[HKEY_LOCAL_MACHINE\A\B]' \
  '"y"="Grüße"' \
  '[-HKEY_LOCAL_MACHINE\A]' \
  '[HKEY_LOCAL_MACHINE\A\B\C]' \
  '"z"=hex(b):01,02,03,04,05,06,07,08' \
  '[HKEY_LOCAL_MACHINE\a\b\c\d\e]' \
  '[HKEY_LOCAL_MACHINE\A\b\C]' \
  '"z"=-'; } |
  seed regfile bom_removed_root.reg

# XML: the first byte picks the options, then UTF-16 text.
for file in "$root"/tests/fixtures/setup/*.xml; do
  name="$(basename "$file" .xml)"
  [ "$name" = deep ] && continue
  { printf '\x03'; cat "$file"; } | seed xmlreader "$name"
done

# Configurations: a byte-order mark, then UTF-16 XML.
seed configuration fixture < "$root/tests/fixtures/setup/configuration.xml"
iconv -f UTF-8 -t UTF-16LE "$root/data/setup/configuration.xml" > "$work/builtin"
{ printf '\xff\xfe'; cat "$work/builtin"; } | seed configuration builtin
printf '<configurations><configuration type="reference" lcid="" configfile="#TEMPPATHx.xml"><downloaddialog/></configuration></configurations>' \
  | iconv -f UTF-8 -t UTF-16LE > "$work/reference"
{ printf '\xff\xfe'; cat "$work/reference"; } | seed configuration reference

# Message files.
head -c 1500 "$root/data/quarlex.ger" | seed message_file platform_head
printf '#30700 : 3\n! First %%1 and %%2.\n!\n! Last.\n#30701:-1\n!warning %%3\n#30702\n' | seed message_file levels

# PE images: the packed resource images and real DLLs with a version resource.
cp "$build/tests/resource_probe.zovres" "$work/probe.res"
seed pe probe_resources < "$work/probe.res"
seed resource_image probe_resources < "$work/probe.res"
echo 'int x;' > "$work/tiny.c"
gcc -c -o "$work/tiny.o" "$work/tiny.c"
objcopy --add-section .zovres="$work/probe.res" "$work/tiny.o" "$work/tiny_carrier.o"
seed resource_image elf_carrier < "$work/tiny_carrier.o"
cat > "$work/v.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 3,10,65535,0
PRODUCTVERSION 7,0,1,2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileVersion", "3.10.65535.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
7 RCDATA { "seven" }
RC
for prefix in i686-w64-mingw32 x86_64-w64-mingw32; do
  (cd "$work" && "$prefix-windres" --preprocessor=cpp --preprocessor-arg=-xc-header -i v.rc -o "$prefix.o" &&
     "$prefix-ld" -dll -e 0 -o "$prefix.dll" "$prefix.o")
  seed pe "$prefix.dll" < "$work/$prefix.dll"
  seed resource_image "$prefix.dll" < "$work/$prefix.dll"
done

# Compressed-file containers: made from the layout by python3 (stored and
# zlib bodies, an empty file) and by compfile (the block method).
python3 - "$corpus/compfile" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
text = b''.join(b'#%d\r\n! message %d\r\n' % (20000 + i, i) for i in range(60))
def container(data, method, level, body):
    stream = struct.pack('<8sii', bytes.fromhex('0f0efffe12345678'), method, level) + body
    head = struct.pack('<4siIi16s', bytes.fromhex('ff00f00f'), 48, 0, 1, b'COMPFILE')
    block = struct.pack('<4siIi16s', bytes.fromhex('ff00e11e'), 16, 0, 1, bytes(16))
    return head + block + struct.pack('<IIii', 0xFFCC1A00, 0xEBAC1355, len(stream), len(data)) + stream
for name, blob in (('zlib5', container(text, 2, 5, zlib.compress(text, 5))),
                   ('stored', container(text, 0, 0, text)),
                   ('empty', container(b'', 2, 5, zlib.compress(b'', 5)))):
    open(os.path.join(out, name), 'wb').write(blob)
PY
printf 'abcabcabcabc%.0s' $(seq 200) > "$work/repeat.txt"
"$build/tools/compfile/compfile" -l 1 "$work/repeat.txt" "$corpus/compfile/block"
# Metadata node records: u16 record count, u16 bucket size, bucket bytes,
# then the records (kind, flag, six links, value).
/usr/bin/python3 - "$corpus/meta" <<'PY'
import os, struct, sys
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
def node(kind, flag, links, value=b''):
    return struct.pack('<BB6i', kind, flag, *links) + value
def free(nxt):
    return struct.pack('<Bi', 1, nxt)
def seed(name, count, bucket, records):
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(struct.pack('<HH', count, len(bucket)) + bucket + records)
base = b'Base\0\0'
seed('classes', 4, b'', node(2, 0x46, [-1, -1, 1, -1, -1, -1], base) + node(2, 0x46, [0, -1, 2, -1, -1, -1], b'Road\0\0')
     + node(5, 0x43, [1, -1, -1, -1, -1, -1], b'x\0\0') + free(-1))
text = b'a long description text\0\0'
seed('typed_value', 4, text, node(2, 0x46, [-1, -1, 2, -1, -1, 3], base) + node(3, 0x44, [0, -1, 2, -1, -1, -1], b'I4\0\0')
     + node(4, 0x44, [0, 1, 3, 1, -1, -1], b'Ab\0\0') + node(6, 0xFF, [0, -1, -1, 2, -1, -1], struct.pack('<iIH', len(text), 0, 0)))
seed('bad_data_attribute', 2, b'', node(2, 0x46, [-1, -1, -1, -1, -1, -1], base)
     + node(6, 0x24, [0, -1, -1, 0, -1, -1], struct.pack('<i', 42)))
PY
# Envelopes and encrypted object records (a throwaway key made each time).
/usr/bin/python3 "$root/tests/fuzz/crypt_seeds.py" "$corpus/crypt" "$corpus/compstream/stored"
# Warp streams and control-point texts.
/usr/bin/python3 "$root/tests/fuzz/warp_seeds.py" "$corpus/warp" "$corpus/warpcon"
# Tiled, compressed grids: page tables, index pages and tile files.
/usr/bin/python3 "$root/tests/fuzz/cpg_seeds.py" "$corpus/cpg"

# A block-method stream of 6000 bytes whose LZ payload is long enough for
# the decoder's whole-group path: runs, short-distance repeats, words.
/usr/bin/python3 - "$corpus/compstream/lz_text" <<'PY'
import struct, sys
def lz(data):
    # Greedy coder of the LZ payload: the last position of every three bytes.
    out, last, i, items, control, place = bytearray(b'\0\0'), {}, 0, 0, 0, 0
    while i < len(data):
        key, bit = data[i:i + 3], 0
        j = last.get(key) if len(data) - i >= 16 else None
        if len(data) - i >= 16:
            last[key] = i
        if j is not None and 1 <= i - j <= 4095:
            n = 3
            while n < 16 and data[j + n] == data[i + n]:
                n += 1
            d = i - j
            out += bytes([((d >> 4) & 0xF0) | (n - 1), d & 0xFF])
            i, bit = i + n, 1
        else:
            out.append(data[i])
            i += 1
        control |= bit << items
        items += 1
        if items == 16:
            out[place:place + 2] = struct.pack('<H', control)
            place, items, control = len(out), 0, 0
            out += b'\0\0'
    if items:
        out[place:place + 2] = struct.pack('<H', control)
    else:
        del out[place:]
    return bytes(out)
words = [b'grid ', b'north ', b'layer ', b'point\r\n', b'1:50000 ', b'of ', b'map ', b'aaaaaaaaaaaaaaaaaaaaaaaaa', b'abcabcabcabcabcab']
data = b''.join(words[(i * 7 + i // 3) % len(words)] for i in range(900))[:6000]
coded = struct.pack('<I', 0xF4E5D6C7) + lz(data)
stream = b'\x0f\x0e\xff\xfe\x12\x34\x56\x78' + struct.pack('<ii', 1, 0) + struct.pack('<ii', len(data), 8 + len(coded)) + coded
open(sys.argv[1], 'wb').write(b'\x7f\xff' + stream)
PY

# Whole metadata store streams (corpus/metaser) are stores written by the
# store's own writer (a predefined store, one with values in version 2 and
# in version 1, the version 2 payload without its frame, and stores holding
# nested stores as values, one and two levels deep, one of them cut short);
# they are kept as they are and not written here.

# Identity files (corpus/id): the length word and the obfuscated record, made
# from the record without its stream frame (the object header and a stored
# predefined store, which the reader completes with the identity schema),
# whole, with a wrong length, a version the reader does not know, and cut;
# and files of 1 to 3 bytes, shorter than the length word.
python3 - "$root/data/id_scramble.hex" "$corpus/metaser/predefined_v2" "$corpus/id" <<'PY'
import os, struct, sys
table = bytes.fromhex(''.join(l.strip() for l in open(sys.argv[1]) if l.strip() and not l.startswith('//')))
store = open(sys.argv[2], 'rb').read()
os.makedirs(sys.argv[3], exist_ok=True)
def scrambled(record):
    return bytes(b ^ table[i % len(table)] for i, b in enumerate(record))
def write(name, length, record):
    open(os.path.join(sys.argv[3], name), 'wb').write(struct.pack('<i', length) + scrambled(record))
record = struct.pack('<III', 0xFFCC1A00, 0x20204449, 0) + store
write('unframed', len(record), record)
write('length_zero', 0, record)
write('length_beyond', len(record) + 100, record)
write('version_one', len(record), struct.pack('<III', 0xFFCC1A00, 0x20204449, 1) + store)
write('cut_short', len(record), record[:len(record) // 2])
# Files shorter than the length word.
for n in (1, 2, 3):
    open(os.path.join(sys.argv[3], 'short_%d' % n), 'wb').write(struct.pack('<i', len(record))[:n])
PY

# Compiled GX files: assembled by the script tests' assembler from a JSON
# description.
mkdir -p "$corpus/gx"
(cd "$corpus/gx" && /usr/bin/python3 "$root/tests/class/gx/gxasm.py" "$root/tests/fuzz/gx_seeds.json")

# Vector streams: the first byte is the ANSI flag, then a stream built by the
# python writer of the stream tests.
vv_seed() {  # vv_seed <name> <flag byte> <item list>
  mkdir -p "$corpus/vv"
  printf '%s\n' "build 0 $3" > "$work/vv.in"
  { printf "$2"; /usr/bin/python3 "$root/tests/class/reg/reg_stream.py" "$work/vv.in" |
      /usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read().strip()))'; } \
    > "$corpus/vv/$1"
}
vv_seed doubles '\x00' '[["stream", "VV", 1, [["vv", 0, 5, 3, null], ["pack", "ddd", [1.5, -2, -1e32]]], ""]]'
vv_seed strings '\x00' '[["stream", "VV", 1, [["vv", 0, -8, 2, null], ["x", "616c7068610000003132333435363738"]], ""]]'
vv_seed records '\x00' '[["stream", "VV", 1, [["vv", 1, -16, 2, 1004], ["pack", "dddd", [1, 2, 3, 4]]], ""]]'
vv_seed empty '\x00' '[["stream", "VV", 1, [["vv", 0, 3, 0, null]], ""]]'
vv_seed bare '\x00' '[["vv", 0, 2, 3, null], ["pack", "hhh", [1, -32767, 3]]]'
vv_seed legacy '\x01' '[["stream", "VV", 0, [["vv", 0, -6, 1, null], ["x", "636166e90000"]], ""]]'
vv_seed tail '\x00' '[["stream", "VV", 1, [["vv", 0, 3, 2, null], ["pack", "ii", [10, 20]]], "0102030405"]]'

# Polygons and polygon sets, from the python writer of their streams.
/usr/bin/python3 "$root/tests/fuzz/ply_seeds.py" "$root/tests/class/ply/ply_stream.py" "$corpus/ply" "$corpus/pply"
# Triangulated networks, from the same writer.
/usr/bin/python3 "$root/tests/fuzz/tin_seeds.py" "$root/tests/class/ply/ply_stream.py" "$corpus/tin"
/usr/bin/python3 "$root/tests/fuzz/ipj_seeds.py" "$root/tests/class/ipj/ipj_stream.py" "$corpus/ipj"

# Pager streams: small grids from the python writer of the stream tests.
/usr/bin/python3 "$root/tests/class/pg/pg_stream_writer.py" --seeds "$corpus/pg"
# Datum-shift grid streams, wrapped and bare, from their writer.
/usr/bin/python3 "$root/tests/class/ll2ll/ll2ll_stream.py" --seeds "$corpus/ll2ll"

# Task, interchange, document and data-selection streams, from the python
# writer of the interchange tests, around a store stream of the corpus.
/usr/bin/python3 "$root/tests/class/tis/tis_records.py" seeds "$corpus" "$corpus/metaser/nested_store_v2"

# Interpreter inputs and extension-object streams.
/usr/bin/python3 "$root/tests/fuzz/gxrun_seeds.py" "$corpus"
/usr/bin/python3 "$root/tests/fuzz/band_seeds.py" "$corpus"
/usr/bin/python3 "$root/tests/fuzz/agg_seeds.py" "$corpus"

# Files other software wrote: rasters written by GDAL for the grid drivers,
# user-metadata documents written by lxml and read back by OWSLib, and map
# documents packed again by libgsf and olefile (their first one written by
# the map harness of the test tree).
/usr/bin/python3 "$root/tests/fuzz/grid_seeds.py" "$corpus"
/usr/bin/python3 "$root/tests/fuzz/usermeta_seeds.py" "$corpus"
/usr/bin/python3 "$root/tests/fuzz/mapdoc_seeds.py" "$build/tests/fuzz/mapdoc_fuzz" "$corpus"
