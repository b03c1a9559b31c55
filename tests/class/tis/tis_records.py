#!/usr/bin/env python3
"""Independent reader and writer of task records, written from their
layouts with struct and zlib alone.

  decode FILE          prints one line per record of a task, message,
                       metadata-process, document or data-selection stream,
                       or of an interchange body (signature, "TIS_OBJ" and
                       "TIS_CHUNK" records)
  reply KIND OUT [META-FILE]
                       writes a response body: signature, message,
                       message-lz (its payload in LZ-coded blocks),
                       dap-stream (the store's serial form from META-FILE),
                       badcrc, cut, sealed (the message sealed for the
                       public key PEM file given in place of META-FILE,
                       carrying the task key "reply-key")
  seeds CORPUS META-FILE
                       writes the seed inputs of the task, interchange,
                       document and data-selection fuzz harnesses
"""
import hashlib
import os
import struct
import subprocess
import sys
import zlib

sys.dont_write_bytecode = True  # no cache files beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gs", "comp"))
import lzblock  # noqa: E402  the compressed-stream reader, block method included

SIGNATURE = b"TIS\0\xffQUARLEX\0\xff\x4d\x5d"
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"
MARKER = 0xFFCC1A00
COMP_SIGNATURE = bytes([0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78])


def frame(data, at):
    """Stream header and first block header at at: (name, body start, end)."""
    magic, length, _stamp, _flags = struct.unpack_from("<4siIi", data, at)
    assert magic == STREAM_MAGIC, "stream magic"
    name = data[at + 16:at + 32].split(b"\0")[0].decode()
    bmagic, blength = struct.unpack_from("<4si", data, at + 32)
    assert bmagic == BLOCK_MAGIC, "block magic"
    assert blength <= length - 32, "block inside the stream"
    return name, at + 64, at + 32 + length


def inflate(stream):
    """The compression layer's stream: 16-byte header, then the body
    (stored, LZ-coded blocks or zlib)."""
    return lzblock.inflate(stream)


def texts(data, at, lengths):
    out = []
    for n in lengths:
        raw = data[at:at + n]
        assert len(raw) == n and raw.endswith(b"\0"), "text with its zero"
        out.append(raw[:-1].decode())
        at += n
    return out, at


def decode_task(data, at, out):
    name, body, end = frame(data, at)
    assert name == "TASK"
    h = struct.unpack_from("<Ii4i", data, body)
    (type_name, creator, runner), at = texts(data, body + 24, h[3:6])
    out.append("TASK %#x %#x %d %s %s %s" % (h[0], h[1] & 0xFFFFFFFF, h[2], type_name, creator, runner))
    kind, kbody, kend = frame(data, at)
    if kind == "TaskMessage":
        m = struct.unpack_from("<Ii4i", data, kbody)
        (title, text), _ = texts(data, kbody + 24, m[4:6])
        out.append("TaskMessage %#x %#x %d %d %s|%s" % (m[0], m[1] & 0xFFFFFFFF, m[2], m[3], title, text))
    elif kind == "DAPMetaProcess":
        d = struct.unpack_from("<Iii", data, kbody)
        meta_name, _, _ = frame(data, kbody + 12)
        out.append("DAPMetaProcess %#x %#x %d %s" % (d[0], d[1] & 0xFFFFFFFF, d[2], meta_name))
    else:
        out.append("kind " + kind)
    return end


def decode_docu(data, at, out):
    name, body, end = frame(data, at)
    assert name == "DOCU"
    h = struct.unpack_from("<I7i", data, body)
    at = body + 32
    out.append("DOCU %#x %s %d %d %d %d %d %d" % (h[0], data[body + 4:body + 8].hex(), *h[2:]))
    if h[3] == 1:
        _meta, _, at = frame(data, at)
    names = []
    for n in h[4:7]:
        if n > 0:
            (t,), at = texts(data, at, [n])
            names.append(t)
        else:
            names.append("-")
    out.append("texts %s|%s|%s" % tuple(names))
    content = data[at:at + h[7]]
    assert len(content) == h[7]
    out.append("content %d %08x" % (len(content), zlib.crc32(content)))
    return end


def decode_dsel(data, at, out):
    name, body, end = frame(data, at)
    assert name == "DSEL"
    h = struct.unpack_from("<Iiii", data, body)
    meta_name, _, _ = frame(data, body + 16)
    out.append("DSEL %#x %#x %d %d %s" % (h[0], h[1] & 0xFFFFFFFF, h[2], h[3], meta_name))
    return end


def decode_tis(data, at, out):
    name, body, end = frame(data, at)
    h = struct.unpack_from("<I6i", data, body)
    raw_crc, comp_crc = h[3] & 0xFFFFFFFF, h[4] & 0xFFFFFFFF
    payload = data[body + 28:body + 28 + h[6]]
    if name == "TIS_OBJ" and h[2] == 1:
        out.append("TIS_OBJ sealed %d %d" % (h[5], h[6]))
        return end
    assert len(payload) == h[6], "payload inside the record"
    if h[5] == 0:
        out.append("%s end %d %d %d" % (name, h[2], raw_crc, comp_crc))
        return end
    method = struct.unpack_from("<i", payload, 8)[0] if len(payload) >= 16 else -1
    line = "%s %#x %#x %d comp-crc=%s raw=%d" % (name, h[0], h[1] & 0xFFFFFFFF, h[2],
                                                 zlib.crc32(payload) == comp_crc, h[5])
    try:
        raw = inflate(payload)
        line += " inflated=%d raw-crc=%s" % (len(raw), zlib.crc32(raw) == raw_crc)
    except lzblock.CorruptStream as e:
        raw = None
        line += " corrupt=" + str(e).replace(" ", "_")
    line += " method=%d" % method
    out.append(line)
    if name == "TIS_CHUNK" and raw is not None:
        out.append("chunk-bytes %08x" % zlib.crc32(raw))
    if name == "TIS_OBJ" and raw is not None:
        # The inflated payload is the task's own record.
        out.extend("  " + inner for inner in decode(raw))
    return end


def decode(data):
    out = []
    at = 0
    if data.startswith(SIGNATURE):
        out.append("signature")
        at = 16
    while at < len(data):
        name = data[at + 16:at + 32].split(b"\0")[0].decode()
        at = {"TASK": decode_task, "DOCU": decode_docu, "DSEL": decode_dsel}.get(name, decode_tis)(data, at, out)
    return out


# ---------------------------------------------------------------- writers

def stream(name, body):
    block = BLOCK_MAGIC + struct.pack("<iIi", len(body), 0, 1) + bytes(16) + body
    return STREAM_MAGIC + struct.pack("<iIi", len(block), 0, 1) + name.encode().ljust(16, b"\0") + block


def ztext(text):
    return text.encode() + b"\0"


def task(type_name, creator, runner, kind_record):
    t = [ztext(type_name), ztext(creator), ztext(runner)]
    header = struct.pack("<Ii4i", MARKER, 0x3941ABDE, 0, *[len(x) for x in t])
    return stream("TASK", header + b"".join(t) + kind_record)


def message(severity, title, text):
    body = struct.pack("<Ii4i", MARKER, 0x544D5347, 0, severity, len(ztext(title)), len(ztext(text)))
    return stream("TaskMessage", body + ztext(title) + ztext(text))


def compressed(raw):
    return COMP_SIGNATURE + struct.pack("<II", 2, 1) + zlib.compress(raw, 1)


def record(name, third, raw, coder=compressed):
    comp = coder(raw) if raw else b""
    crcs = (zlib.crc32(raw), zlib.crc32(comp)) if raw else (0, 0)
    header = struct.pack("<IiiIIii", MARKER, 0x3345ABDA, third, crcs[0], crcs[1], len(raw), len(comp))
    return stream(name, header + comp)


OAEP = ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"]


def openssl(args, data=b""):
    return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout


def aes(secret, data, iv):
    key = hashlib.sha256(secret).digest()
    return openssl(["enc", "-aes-256-cbc", "-e", "-K", key.hex(), "-iv", iv.hex()], data)


def envelope(public_key, extra, payload):
    """The encryption envelope, type 1: session key under RSA-OAEP, then
    the descriptor and the payload under AES-256-CBC, each with its IV."""
    session = os.urandom(32)
    div, piv = os.urandom(16), os.urandom(16)
    block = openssl(["pkeyutl", "-encrypt", "-pubin", "-inkey", public_key] + OAEP, session)
    desc = aes(session, struct.pack("<ii", len(payload), len(extra)) + extra, div)
    return struct.pack("<ii", 1, len(block)) + block + struct.pack("<i", len(desc)) + div + desc + piv + aes(
        session, payload, piv)


def reply(kind, meta=b""):
    if kind == "signature":
        return SIGNATURE
    msg = task("TaskMessage", "zovtask.dll:@hCreateS_Message_TASK@4",
               "zovutil.dll:?sRun_Message_TASK@@YAFPAUh_task_message@@PAPAUh_task@@@Z",
               message(2, "Server", "Reply from the peer"))
    if kind == "message":
        return SIGNATURE + record("TIS_OBJ", 0, msg)
    if kind == "message-lz":
        return SIGNATURE + record("TIS_OBJ", 0, msg, lzblock.deflate)
    if kind == "sealed":
        comp = compressed(msg)
        header = struct.pack("<IiiIIii", MARKER, 0x3345ABDA, 1, zlib.crc32(msg), zlib.crc32(comp), len(msg), len(comp))
        return SIGNATURE + stream("TIS_OBJ", header + envelope(meta.decode(), b"reply-key", comp))
    if kind == "badcrc":
        body = bytearray(SIGNATURE + record("TIS_OBJ", 0, msg))
        body[16 + 64 + 16] ^= 1  # the compressed CRC
        return bytes(body)
    if kind == "cut":
        body = SIGNATURE + record("TIS_OBJ", 0, msg)
        return body[:len(body) - 9]
    if kind == "dap-stream":
        dap = stream("DAPMetaProcess", struct.pack("<Iii", MARKER, 0xFA134A45 - (1 << 32), 1) + meta)
        body = SIGNATURE + record("TIS_OBJ", 0, task("DAPMetaProcess", "zovtask.dll:@hCreateS_DAP_MetaProcess_TASK@4",
                                                     "DAP:MetaProcess", dap))
        data = bytes((i * 7 + 3) & 0xFF for i in range(20000))
        for piece in (data[:16384], data[16384:]):
            body += record("TIS_CHUNK", 0, piece)
        return body + record("TIS_CHUNK", 0, b"")
    raise SystemExit("unknown reply " + kind)


def docu(meta, texts, content):
    body = struct.pack("<Ii6i", MARKER, 0x444F4355, 1, 1 if meta else 0, *[len(ztext(t)) if t else 0 for t in texts],
                       len(content))
    body += meta
    for t in texts:
        body += ztext(t) if t else b""
    return stream("DOCU", body + content)


def seeds(corpus, meta):
    import os

    def seed(harness, name, data):
        os.makedirs(os.path.join(corpus, harness), exist_ok=True)
        open(os.path.join(corpus, harness, name), "wb").write(data)

    creator = "zovtask.dll:@hCreateS_Message_TASK@4"
    runner = "zovutil.dll:?sRun_Message_TASK@@YAFPAUh_task_message@@PAPAUh_task@@@Z"
    msg = task("TaskMessage", creator, runner, message(1, "Title", "Text"))
    dap = task("DAPMetaProcess", "zovtask.dll:@hCreateS_DAP_MetaProcess_TASK@4", "DAP:MetaProcess",
               stream("DAPMetaProcess", struct.pack("<Iii", MARKER, 0xFA134A45 - (1 << 32), 1) + meta))
    group = stream("TaskGroup", struct.pack("<Iiii", MARKER, 0x0CEFAE03, 0, 2) + msg + msg)
    # The task harness: the first byte chooses the reader (even: a task,
    # odd: a group).
    seed("task", "message", b"\0" + msg)
    seed("task", "message_unframed", b"\0" + msg[64:])
    seed("task", "dap_streaming", b"\0" + dap)
    seed("task", "group_reader_named", b"\0" + task("TaskMessage", "x:@hCreateS_Group_TASK@4", runner,
                                                     message(0, "", "")))
    seed("task", "group", b"\1" + group)
    # The interchange harness: first byte 0 a task record, 1 chunks, 2 a
    # whole response body.
    data = bytes((i * 7 + 3) & 0xFF for i in range(20000))
    chunks = record("TIS_CHUNK", 0, data[:16384]) + record("TIS_CHUNK", 0, data[16384:]) + record("TIS_CHUNK", 0, b"")
    seed("tis", "object", b"\0" + record("TIS_OBJ", 0, msg))
    seed("tis", "object_dap", b"\0" + record("TIS_OBJ", 0, dap))
    seed("tis", "object_lz", b"\0" + record("TIS_OBJ", 0, msg, lzblock.deflate))
    seed("tis", "chunks", b"\1" + chunks)
    seed("tis", "response_signature", b"\2" + SIGNATURE)
    seed("tis", "response_message", b"\2" + reply("message"))
    seed("tis", "response_stream", b"\2" + reply("dap-stream", meta))
    seed("docu", "local", docu(b"", ["Report", "Quarterly", "/data/report.pdf"], b"%PDF-1.4\n%%EOF\n"))
    seed("docu", "resource", docu(b"", ["Report", None, "library://maps/sheet.pdf"], b""))
    seed("docu", "with_meta", docu(meta, [None, "Named", "notes.txt"], b"notes"))
    seed("dsel", "selection", stream("DSEL", struct.pack("<Iiii", MARKER, 0x1F3BC3FE, 0, 0) + meta))
    seed("dsel", "unframed", struct.pack("<Iiii", MARKER, 0x1F3BC3FE, 0, 0) + meta)


def main():
    if sys.argv[1] == "decode":
        print("\n".join(decode(open(sys.argv[2], "rb").read())))
    elif sys.argv[1] == "reply":
        if sys.argv[2] == "sealed":
            extra = sys.argv[4].encode()
        else:
            extra = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""
        open(sys.argv[3], "wb").write(reply(sys.argv[2], extra))
    elif sys.argv[1] == "seeds":
        seeds(sys.argv[2], open(sys.argv[3], "rb").read())


if __name__ == "__main__":
    main()
