#!/usr/bin/python3
"""Writes seed logs of the registry's change log for reglog_fuzz, from the
form alone (struct and hashlib), not through the code under test."""
import hashlib
import os
import struct
import sys


def checksum(data):
    return struct.unpack('<Q', hashlib.sha256(data).digest()[:8])[0]


def header(log_id, size, sample):
    head = b'QXREGLG1' + struct.pack('<QQQ', log_id, size, sample)
    return head + struct.pack('<Q', checksum(head))


def record(log_id, sequence, change):
    body = struct.pack('<QQI', log_id, sequence, len(change)) + change
    return b'QXLR' + struct.pack('<IQQ', len(change), sequence, checksum(body)) + change


def log(log_id, changes):
    out = header(log_id, 1234, 5678)
    for n, change in enumerate(changes, 1):
        out += record(log_id, n, change)
    return out


R = b'HKEY_LOCAL_MACHINE'
SEEDS = {
    'values.log': [R.join([b'[', b'\\Software\\A]\r\n"One"=dword:00000001\r\n']),
                   R.join([b'[', b'\\Software\\A]\r\n@="text"\r\n"Blob"=hex:01,02,\\\r\n  03\r\n']),
                   R.join([b'[', b'\\software\\a]\r\n"One"=-\r\n'])],
    'keys.log': [R.join([b'[', b'\\Software\\A\\B\\C]\r\n']),
                 R.join([b'[-', b'\\Software\\A\\B]\r\n']),
                 R.join([b'[', b'\\Software\\A\\B]\r\n"x"=hex(7):61,00,00,00,00,00\r\n']),
                 R.join([b'[-', b'\\Software]\r\n']),
                 R.join([b'[', b'\\Other]\r\n"y"=dword:2\r\n'])],
    'folded.log': [R.join([b'[', b'\\K]\r\n"v"="1"\r\n']), b'; folded 100 200\r\n',
                   R.join([b'[', b'\\K]\r\n"v"="2"\r\n'])],
}

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus', 'reglog')
os.makedirs(folder, exist_ok=True)
for name, changes in SEEDS.items():
    data = log(0x1122334455667788, changes)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
    if name == 'keys.log':  # the same log with a torn tail
        with open(os.path.join(folder, 'torn.log'), 'wb') as f:
            f.write(data[:-7])
