# Outside oracle of the encryption tests: the openssl command line does the
# RSA-OAEP and AES-256-CBC work, python3 only moves bytes.  One command a
# line in the input file, one result line each.
import hashlib, os, struct, subprocess, sys

OAEP = ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"]

def run(args, data=b""):
    return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout

# The AES key is the SHA-256 digest of the secret; without an IV of its
# own a part uses the one derived from that key (envelopes of type 0 and
# encrypted object records).
def aes(secret, data, decrypt, iv=None):
    key = hashlib.sha256(secret).digest()
    if iv is None:
        iv = hashlib.sha256(key).digest()[:16]
    return run(["enc", "-aes-256-cbc", "-d" if decrypt else "-e", "-K", key.hex(), "-iv", iv.hex()], data)

def genkey(name):
    run(["genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name + ".pem"])
    run(["pkey", "-in", name + ".pem", "-pubout", "-out", name + ".pub.pem"])
    run(["pkey", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der"])
    run(["pkey", "-in", name + ".pem", "-pubout", "-outform", "DER", "-out", name + ".pub.der"])
    return "ok"

# Envelopes as crypt.h lays them out: type 1 stores a 16-byte IV ahead of
# the descriptor's bytes and ahead of the payload's, type 0 stores none.
def openenv(path, key):
    data = open(path, "rb").read()
    etype, l1 = struct.unpack_from("<ii", data, 0)
    ivs = 16 if etype == 1 else 0
    block = data[8:8 + l1]
    at = 8 + l1
    (l2,) = struct.unpack_from("<i", data, at)
    at += 4
    div = data[at:at + ivs] or None
    desc = data[at + ivs:at + ivs + l2]
    at += ivs + l2
    piv = data[at:at + ivs] or None
    payload = data[at + ivs:]
    session = run(["pkeyutl", "-decrypt", "-inkey", key] + OAEP, block)
    return " ".join([str(etype), session.hex(), aes(session, desc, True, div).hex(),
                     aes(session, payload, True, piv).hex() or "-"])

def makeenv(etype, pub, session, extra, payload):
    etype, session, extra, payload = int(etype), bytes.fromhex(session), bytes.fromhex(extra), bytes.fromhex(payload)
    div, piv = (os.urandom(16), os.urandom(16)) if etype == 1 else (None, None)
    block = run(["pkeyutl", "-encrypt", "-pubin", "-inkey", pub] + OAEP, session)
    desc = aes(session, struct.pack("<ii", len(payload), len(extra)) + extra, False, div)
    body = aes(session, payload, False, piv)
    return (struct.pack("<ii", etype, len(block)) + block + struct.pack("<i", len(desc)) + (div or b"") + desc +
            (piv or b"") + body).hex()

def pubder(path):
    return run(["pkey", "-inform", "DER", "-in", path, "-pubout", "-outform", "DER"]).hex()

def sealtext(text, data):
    return aes(bytes.fromhex(text).decode("utf-8").encode("utf-16-le"), bytes.fromhex(data), False).hex()

commands = {"genkey": genkey, "openenv": openenv, "makeenv": makeenv, "pubder": pubder, "sealtext": sealtext}
for line in open(sys.argv[1]):
    words = [w if w != "-" else "" for w in line.split()]
    print(commands[words[0]](*words[1:]))
