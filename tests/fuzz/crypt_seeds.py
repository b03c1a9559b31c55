# Writes the seeds of the crypt harness: envelopes under a throwaway RSA key
# made here (carried in each seed), of both layouts (type 1 with an IV ahead
# of each part, type 0 with the IV derived from the session key; see
# crypt.h), and encrypted object records under a key text.  The openssl
# command line does the encryption.
#   crypt_seeds.py <corpus folder> <a compressed-stream seed>
import hashlib, os, struct, subprocess, sys, tempfile

OAEP = ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"]

def run(args, data=b""):
    return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout

def aes(secret, data, iv=None):
    key = hashlib.sha256(secret).digest()
    if iv is None:
        iv = hashlib.sha256(key).digest()[:16]
    return run(["enc", "-aes-256-cbc", "-e", "-K", key.hex(), "-iv", iv.hex()], data)

corpus, stream = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
def envelope(pub, session, extra, payload, etype=1):
    div, piv = (os.urandom(16), os.urandom(16)) if etype == 1 else (b"", b"")
    block = run(["pkeyutl", "-encrypt", "-pubin", "-inkey", pub] + OAEP, session)
    desc = aes(session, struct.pack("<ii", len(payload), len(extra)) + extra, div or None)
    return (struct.pack("<ii", etype, len(block)) + block + struct.pack("<i", len(desc)) + div + desc + piv +
            aes(session, payload, piv or None))

def seed(name, data):
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)

with tempfile.TemporaryDirectory() as work:
    pem = os.path.join(work, "k.pem")
    run(["genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", pem])
    der = run(["pkey", "-in", pem, "-outform", "DER"])
    pub = os.path.join(work, "k.pub.pem")
    run(["pkey", "-in", pem, "-pubout", "-out", pub])
    head = b"\x00" + struct.pack("<H", len(der)) + der
    session = bytes(range(32))
    seed("envelope", head + envelope(pub, session, b"meta", bytes(range(40))))
    seed("envelope_empty", head + envelope(pub, session, b"", b""))
    seed("envelope_long", head + envelope(pub, session, b"x" * 100, bytes(5000)))
    seed("envelope_derived_iv", head + envelope(pub, session, b"meta", bytes(range(40)), etype=0))
    seed("envelope_type2", head + envelope(pub, session, b"", b"a", etype=2))

text = "fuzz key"
secret = text.encode("utf-16-le")
def record(plain, uncompressed):
    cipher = aes(secret, plain)
    words = struct.pack("<Iiiiii", 0xFFCC1A00, 0x4C4D5503, 0, uncompressed, len(plain), len(cipher))
    return b"\x01" + bytes([len(text)]) + text.encode() + words + cipher
seed("record_empty", record(b"", 0))
seed("record_short", record(b"", 0)[:2 + len(text) + 23])
compressed = open(stream, "rb").read()[2:]
seed("record_stream", record(compressed, 300))
