#!/usr/bin/env python3
"""Loopback information server of the interchange tests.

Listens on a free 127.0.0.1 port and prints it on standard output (the
test reads it from a pipe: that line is the handshake).  Every request's
body is kept in FOLDER/request.bin; the answer is the bytes of
FOLDER/reply.bin, which the test writes before it submits.
"""
import http.server
import os
import sys

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(os.path.join(FOLDER, "request.bin"), "wb") as f:
            f.write(body)
        with open(os.path.join(FOLDER, "path.txt"), "w") as f:
            f.write(self.command + " " + self.path)
        with open(os.path.join(FOLDER, "reply.bin"), "rb") as f:
            reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
