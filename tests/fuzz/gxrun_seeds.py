#!/usr/bin/env python3
"""Seeds of the interpreter harness (gxrun) and of the EXT stream harness (ext).

gxrun inputs: a 16-bit little-endian data length L, L data bytes, L type-map
bytes, then the byte code.  The harness's script binds fz_int0, fz_int1,
fz_int2, fz_real1 (real result), fz_term and fz_res as functions 0 to 5.

ext inputs: "EXT" streams whose objects name the harness's creator
"fuzzlib:CreateFuzz", which reads four bytes; raw and in a serial stream.

Usage: gxrun_seeds.py <corpus folder>
"""
import os
import struct
import sys

INDIRECT = 0x40000000


def ins(opcode, operands=(), line=1):
    size = 1 + len(operands)
    return struct.pack('<I', opcode | size << 8 | line << 16) + b''.join(
        struct.pack('<I', w & 0xFFFFFFFF) for w in operands)


def gxrun(data, types, code):
    assert len(data) == len(types)
    return struct.pack('<H', len(data)) + data + bytes(types) + code


def ints_and_reals():
    data = struct.pack('<iiiidd', 7, -2, 0, 3, 2.5, -0.5) + bytes(16)
    types = [0] * len(data)
    for at in (0, 4, 8, 12, 40, 44):
        types[at] = 0x12
    for at in (16, 24, 32):
        types[at] = 0x14
    return data, types


def seeds():
    data, types = ints_and_reals()
    arith = b''.join(ins(op, (8, 0, 4)) for op in range(9, 22)) + ins(22, (8, 12, 0)) + b''.join(
        ins(op, (32, 16, 24)) for op in range(139, 144)) + b''.join(
        ins(op, (8, 16, 24)) for op in range(144, 150)) + ins(5, (8, 0)) + ins(6, (8, 0)) + ins(7, (8, 16)) + \
        ins(8, (8, 0)) + ins(133, (32, 16)) + ins(134, (32, 16)) + ins(135, (32, 0)) + \
        ins(11, (INDIRECT | 40, 0, 4)) + ins(0)
    # i = 0; loop: i += 1 (constant 1 at 44); c = i < 3; if c jump loop.
    loop_data = struct.pack('<iiii', 0, 0, 3, 1)
    loop_types = [0x12, 0, 0, 0] * 4
    loop = ins(11, (0, 0, 12)) + ins(17, (4, 0, 8)) + ins(2, (0, 4)) + ins(3, (56, 4)) + ins(0)
    calls = ins(4, (0, 8)) + ins(4, (1, 8, 0)) + ins(4, (2, 8, 0, 4)) + ins(132, (3, 32, 16)) + \
        ins(4, (5, 8, 0)) + ins(4, (4, 8)) + ins(0)
    faults = ins(1, (2,)) + ins(0)
    return {
        'arith': gxrun(data, types, arith),
        'loop': gxrun(loop_data, loop_types, loop),
        'calls': gxrun(data, types, calls),
        'bad_jump': gxrun(data, types, faults),
        'empty': struct.pack('<H', 0),
        'short_instruction': gxrun(data, types, ins(11, (8, 0)) + ins(0)),
    }


def ext_body(objects):
    body = struct.pack('<IIii', 0xFFCC1A00, 0x4C534D4C, 0, len(objects))
    for reference, value in objects:
        body += struct.pack('<i', len(reference) + 1) + reference + b'\0' + value
    return body


def sr_stream(body):
    block = b'\xFF\x00\xE1\x1E' + struct.pack('<iIi', len(body), 1, 1) + bytes(16) + body
    name = b'EXT'.ljust(16, b'\0')
    return b'\xFF\x00\xF0\x0F' + struct.pack('<iIi', len(block), 1, 1) + name + block


def ext_seeds():
    two = ext_body([(b'fuzzlib:CreateFuzz', struct.pack('<i', 5)), (b'fuzzlib:CreateFuzz', struct.pack('<i', -1))])
    return {
        'none': ext_body([]),
        'two_raw': two,
        'two_stream': sr_stream(two),
        'unbound_stream': sr_stream(ext_body([(b'fuzzlib:CreateFuzz', b'\1\2\3\4'), (b'lib:Missing', b'xyzw')])),
        'nocolon': ext_body([(b'nocolon', b'')]),
        'path': ext_body([(b'../lib:CreateFuzz', b'\0\0\0\0')]),
    }


def main():
    corpus = sys.argv[1]
    for folder, files in (('gxrun', seeds()), ('ext', ext_seeds())):
        os.makedirs(os.path.join(corpus, folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(corpus, folder, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
