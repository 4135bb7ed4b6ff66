#!/usr/bin/env python3
"""A loopback HTTP proxy of the tests (Python standard library only).

  connect_proxy.py --port P --log FILE [--auth SCHEME ...]

It tunnels CONNECT requests to the address they name and prints
"listening on P" once it accepts connections. Each request is appended to
FILE, before it is answered, as one tab-separated line: the request line, then
each header as "Name: value". With --auth (e.g. --auth Negotiate NTLM), a
CONNECT that carries no Proxy-Authorization header is answered 407 with one
Proxy-Authenticate header per scheme; one that carries such a header is
tunnelled (the proxy checks no credentials: the tests show what a client
sends). A GET is logged as well and answered 405: the proxy only tunnels.
"""

import argparse
import http.server
import select
import socket
import socketserver
import threading

TUNNEL_TIMEOUT = 120


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60

    def do_CONNECT(self):
        self.server.record(self.requestline, self.headers)
        if self.server.auth and "Proxy-Authorization" not in self.headers:
            self.refuse(407, [("Proxy-Authenticate", scheme) for scheme in self.server.auth])
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            self.refuse(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        with upstream:
            relay(self.connection, upstream)

    def do_GET(self):
        self.server.record(self.requestline, self.headers)
        self.refuse(405)

    def refuse(self, status, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def relay(client, upstream):
    """Copies bytes both ways until either side closes."""
    sockets = [client, upstream]
    while True:
        readable, _, _ = select.select(sockets, [], [], TUNNEL_TIMEOUT)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (upstream if source is client else client).sendall(data)


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, log, auth):
        self.log = log
        self.auth = auth
        self.log_lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def record(self, request_line, headers):
        fields = [request_line] + ["%s: %s" % (name, value) for name, value in headers.items()]
        with self.log_lock, open(self.log, "a", encoding="utf-8") as log:
            log.write("\t".join(fields) + "\n")


def main():
    parser = argparse.ArgumentParser(description="Loopback CONNECT proxy of the tests")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--auth", nargs="*", default=[])
    args = parser.parse_args()
    proxy = Proxy(args.port, args.log, args.auth)
    print("listening on %d" % args.port, flush=True)
    proxy.serve_forever()


if __name__ == "__main__":
    main()
