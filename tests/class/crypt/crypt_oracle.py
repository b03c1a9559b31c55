# Outside oracle of the encryption tests: the openssl command line does the
# RSA-OAEP and AES-256-CBC work, python3 only moves bytes.  One command a
# line in the input file, one result line each.
import hashlib, struct, subprocess, sys

OAEP = ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"]

def run(args, data=b""):
    return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout

def aes(secret, data, decrypt):
    key = hashlib.sha256(secret).digest()
    iv = hashlib.sha256(key).digest()[:16]
    return run(["enc", "-aes-256-cbc", "-d" if decrypt else "-e", "-K", key.hex(), "-iv", iv.hex()], data)

def genkey(name):
    run(["genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name + ".pem"])
    run(["pkey", "-in", name + ".pem", "-pubout", "-out", name + ".pub.pem"])
    run(["pkey", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der"])
    run(["pkey", "-in", name + ".pem", "-pubout", "-outform", "DER", "-out", name + ".pub.der"])
    return "ok"

def openenv(path, key):
    data = open(path, "rb").read()
    etype, l1 = struct.unpack_from("<ii", data, 0)
    block = data[8:8 + l1]
    at = 8 + l1
    (l2,) = struct.unpack_from("<i", data, at)
    desc = data[at + 4:at + 4 + l2]
    payload = data[at + 4 + l2:]
    session = run(["pkeyutl", "-decrypt", "-inkey", key] + OAEP, block)
    return " ".join([str(etype), session.hex(), aes(session, desc, True).hex(), aes(session, payload, True).hex() or "-"])

def makeenv(pub, session, extra, payload):
    session, extra, payload = bytes.fromhex(session), bytes.fromhex(extra), bytes.fromhex(payload)
    block = run(["pkeyutl", "-encrypt", "-pubin", "-inkey", pub] + OAEP, session)
    desc = aes(session, struct.pack("<ii", len(payload), len(extra)) + extra, False)
    body = aes(session, payload, False)
    return (struct.pack("<ii", 0, len(block)) + block + struct.pack("<i", len(desc)) + desc + body).hex()

def sealtext(text, data):
    return aes(bytes.fromhex(text).decode("utf-8").encode("utf-16-le"), bytes.fromhex(data), False).hex()

commands = {"genkey": genkey, "openenv": openenv, "makeenv": makeenv, "sealtext": sealtext}
for line in open(sys.argv[1]):
    words = [w if w != "-" else "" for w in line.split()]
    print(commands[words[0]](*words[1:]))
