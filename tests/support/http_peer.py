#!/usr/bin/env python3
"""Loopback HTTP peer of the HTTP client tests.

Serves files of a folder on 127.0.0.1 (a free port, written as decimal text
and a newline to the inherited descriptor --port-fd, which is then closed)
and records every request head it receives, byte for byte, in --log.

Paths (first segment chooses the behaviour, the rest names a file):
  /plain/F        200 with Content-Length
  /chunked/F      200, chunked in uneven pieces with chunk extensions
  /nolength/F     HTTP/1.0 200 without a length, the body ends at the close
  /basic/F        Basic authentication, user alice, password "open sesame"
  /digest/F       Digest (MD5, qop "auth,auth-int") for the same user
  /digestsess/F   Digest with algorithm MD5-sess
  /digestnoqop/F  Digest without qop
  /digestquote/F  Digest (qop "auth") for the user QUOTE_USER, realm
                  QUOTE_REALM, the Authorization value read by the
                  standard library's own header-list parser
  /status/N       an empty answer with status N
  /raw/F          the bytes of file F, sent as they are, then close
  /hang/F         a header, then nothing until the client goes away
  /ntlm/F         401 offering only NTLM and Negotiate
  /tricklehead/F  a status line, then header lines without end, one byte
                  every TRICKLE seconds
  /tricklebody/F  the head and the first 5000 bytes of F at once, then the
                  rest one byte every TRICKLE seconds
The trickles only ever wait between bytes, so the peer is never faster than
one byte per TRICKLE seconds, however it is scheduled; they end when the
client goes away.
With --proxy the peer is a proxy that wants Basic credentials (user proxy,
password "pw") and forwards absolute-form requests to the named origin.
"""
import argparse
import base64
import hashlib
import http.client
import os
import re
import socketserver
import threading
import time
import urllib.request

USER, PASSWORD = "alice", "open sesame"
PROXY_USER, PROXY_PASSWORD = "proxy", "pw"
# A user name and a realm that a quoted-string carries only escaped.
QUOTE_USER, QUOTE_REALM = 'al"i\\ce', "dom\\ain"
lock = threading.Lock()
TRICKLE = 0.02


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_params(text):
    return {k.lower(): (v1 if v1 is not None and v1 != "" else v2)
            for k, v1, v2 in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', text)}


class Handler(socketserver.StreamRequestHandler):
    def read_head(self):
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            line = self.rfile.readline(65536)
            if not line:
                return None
            head += line
        return head

    def send(self, status, headers, body=b"", version="HTTP/1.1"):
        out = "%s %d Peer\r\n" % (version, status)
        for name, value in headers:
            out += "%s: %s\r\n" % (name, value)
        self.wfile.write(out.encode() + b"\r\n" + body)

    def trickle(self, data):
        try:
            for at in range(len(data)):
                self.wfile.write(data[at:at + 1])
                self.wfile.flush()
                time.sleep(TRICKLE)
        except OSError:
            return False  # the client went away
        return True

    def handle(self):
        head = self.read_head()
        if head is None:
            return
        with lock:
            with open(self.server.args.log, "ab") as log:
                log.write(head + b"=====\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        body = b""
        if "content-length" in headers:
            body = self.rfile.read(int(headers["content-length"]))
        if self.server.args.proxy:
            return self.proxy(method, target, headers, body)
        self.serve(method, target, headers, body)

    def proxy(self, method, target, headers, body):
        expected = "Basic " + base64.b64encode(("%s:%s" % (PROXY_USER, PROXY_PASSWORD)).encode()).decode()
        if headers.get("proxy-authorization") != expected:
            return self.send(407, [("Proxy-Authenticate", 'Basic realm="gate"'), ("Content-Length", "0")])
        match = re.match(r"http://([^/]+)(/.*)", target)
        # The authority of the absolute target names the origin, as for any
        # proxy; the Host line does not.
        authority = match.group(1)
        host, port = authority.rsplit(":", 1) if ":" in authority else (authority, "80")
        origin = http.client.HTTPConnection(host, int(port))
        forwarded = {k: v for k, v in headers.items() if not k.startswith("proxy-") and k != "host"}
        origin.request(method, match.group(2), body=body or None, headers=forwarded)
        answer = origin.getresponse()
        data = answer.read()
        self.send(answer.status, [("Content-Length", str(len(data)))], data)

    def challenge_digest(self, algorithm, qop, stale=False):
        nonce = base64.b64encode(os.urandom(12)).decode()
        value = 'Digest realm="vault, inner", nonce="%s", opaque="op4que"' % nonce
        if algorithm:
            value += ", algorithm=%s" % algorithm
        if qop:
            value += ', qop="%s"' % qop
        self.server.nonces.add(nonce)
        self.send(401, [("WWW-Authenticate", 'Basic realm="vault"'), ("WWW-Authenticate", value),
                        ("Content-Length", "0")])

    def digest_ok(self, method, target, value, algorithm, body):
        if not value or not value.startswith("Digest "):
            return False
        p = parse_params(value[7:])
        if p.get("username") != USER or p.get("nonce") not in self.server.nonces or p.get("uri") != target:
            return False
        if p.get("algorithm", "MD5").lower() != algorithm.lower():
            return False  # an absent algorithm means MD5
        ha1 = md5("%s:%s:%s" % (USER, p.get("realm"), PASSWORD))
        if algorithm == "MD5-sess":
            ha1 = md5("%s:%s:%s" % (ha1, p["nonce"], p["cnonce"]))
        qop = p.get("qop")
        a2 = "%s:%s" % (method, target)
        if qop == "auth-int":
            a2 += ":" + hashlib.md5(body).hexdigest()
        if qop:
            want = md5("%s:%s:%s:%s:%s:%s" % (ha1, p["nonce"], p["nc"], p["cnonce"], qop, md5(a2)))
        else:
            want = md5("%s:%s:%s" % (ha1, p["nonce"], md5(a2)))
        return want == p.get("response") and p.get("opaque") == "op4que"

    def digest_quoted_ok(self, method, target, value):
        if not value or not value.startswith("Digest "):
            return False
        p = urllib.request.parse_keqv_list(urllib.request.parse_http_list(value[7:]))
        if p.get("username") != QUOTE_USER or p.get("realm") != QUOTE_REALM:
            return False
        if p.get("nonce") not in self.server.nonces or p.get("uri") != target or p.get("qop") != "auth":
            return False
        ha1 = md5("%s:%s:%s" % (QUOTE_USER, QUOTE_REALM, PASSWORD))
        a2 = md5("%s:%s" % (method, target))
        want = md5("%s:%s:%s:%s:auth:%s" % (ha1, p["nonce"], p["nc"], p["cnonce"], a2))
        return want == p.get("response")

    def serve(self, method, target, headers, body):
        parts = target.split("/", 2)
        kind, name = (parts[1], parts[2]) if len(parts) == 3 else (parts[1] if len(parts) > 1 else "", "")
        name = name.split("?", 1)[0]
        path = os.path.join(self.server.args.root, name)
        data = open(path, "rb").read() if name and os.path.isfile(path) else b""
        if kind == "status":
            return self.send(int(name), [("Content-Length", "0")])
        if kind == "raw":
            return self.wfile.write(data)
        if kind == "hang":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
            self.wfile.flush()
            while self.rfile.read(1):
                pass
            return
        if kind == "tricklehead":
            line = 0
            while self.trickle(b"HTTP/1.1 200 OK\r\n" if line == 0 else b"X-Trickle: %d\r\n" % line):
                line += 1
            return
        if kind == "tricklebody":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) + data[:5000])
            self.wfile.flush()
            self.trickle(data[5000:])
            return
        if kind == "ntlm":
            return self.send(401, [("WWW-Authenticate", "NTLM"), ("WWW-Authenticate", "Negotiate"),
                                   ("Content-Length", "0")])
        if kind == "basic":
            expected = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            if headers.get("authorization") != expected:
                return self.send(401, [("WWW-Authenticate", 'Basic realm="files"'), ("Content-Length", "0")])
        if kind == "digestquote":
            if not self.digest_quoted_ok(method, target, headers.get("authorization")):
                nonce = base64.b64encode(os.urandom(12)).decode()
                self.server.nonces.add(nonce)
                # The realm as this client's challenge parser reads it: its
                # backslash is an ordinary character there.
                challenge = 'Digest realm="%s", nonce="%s", qop="auth"' % (QUOTE_REALM, nonce)
                return self.send(401, [("WWW-Authenticate", challenge), ("Content-Length", "0")])
        elif kind.startswith("digest"):
            algorithm = {"digestsess": "MD5-sess"}.get(kind, "MD5")
            qop = "" if kind == "digestnoqop" else "auth,auth-int"
            if not self.digest_ok(method, target, headers.get("authorization"), algorithm, body):
                return self.challenge_digest(algorithm, qop)
        if method == "POST" or (body and kind == "echo"):
            data = hashlib.sha256(body).hexdigest().encode()
        if kind == "chunked":
            out = b""
            at, size = 0, 1
            while at < len(data):
                piece = data[at:at + size]
                out += b"%x;ext=1\r\n" % len(piece) + piece + b"\r\n"
                at += size
                size = size * 3 + 7
            out += b"0\r\nTrailer: x\r\n\r\n"
            return self.send(200, [("Transfer-Encoding", "chunked")], out)
        if kind == "nolength":
            return self.send(200, [], data, version="HTTP/1.0")
        if not data and method != "POST" and kind not in ("basic",) and not kind.startswith("digest"):
            return self.send(404, [("Content-Length", "0")])
        self.send(200, [("Content-Length", str(len(data)))], data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--port-fd", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--proxy", action="store_true")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.args = args
    server.nonces = set()
    # The port goes to the waiting test only once the socket listens.
    with os.fdopen(args.port_fd, "w") as f:
        f.write("%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
