#!/usr/bin/env python3
"""A loopback RFC 3161 timestamp server for the signing tests.

  timestamp_server.py DIR PORTFILE

Answers each POSTed timestamp query with `openssl ts -reply`, signed with
DIR/tsa.pem and DIR/tsa.key (DIR/ca.pem is the chain sent along). Listens on
a free loopback port, whose number it writes to PORTFILE (written beside it
and renamed, so a reader never sees half a number) once it accepts requests.
Runs until it is stopped with SIGTERM.
"""

import http.server
import os
import subprocess
import sys

CONFIG = """\
[tsa]
default_tsa = test_tsa

[test_tsa]
serial = {dir}/tsa.serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
signer_key = {dir}/tsa.key
certs = {dir}/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    config = ""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", self.config,
                                "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                               input=query, capture_output=True)
        if reply.returncode != 0 or not reply.stdout:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: timestamp_server.py DIR PORTFILE")
    folder, port_file = (os.path.abspath(path) for path in sys.argv[1:])
    TimestampHandler.config = os.path.join(folder, "tsa.cnf")
    with open(TimestampHandler.config, "w") as out:
        out.write(CONFIG.format(dir=folder))
    with open(os.path.join(folder, "tsa.serial"), "w") as out:
        out.write("01\n")

    server = http.server.HTTPServer(("127.0.0.1", 0), TimestampHandler)
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
