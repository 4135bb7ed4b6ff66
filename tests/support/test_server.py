#!/usr/bin/env python3
"""The loopback HTTPS server of the tests (Python standard library only).

  test_server.py start --port P --pki DIR --root WEBROOT --pidfile F
  test_server.py stop --pidfile F
  test_server.py serve --port P --pki DIR --root WEBROOT   (in the foreground)

It serves the files below WEBROOT by URL path, with a strong ETag (from the
content) and Last-Modified, and answers a single range ("Range: bytes=N-",
"bytes=A-B" or "bytes=-N") with 206 and those bytes (416 past its end) unless
If-Range names another ETag or date. A sidecar file <path>.mode holding one
word changes how <path> is answered: 404, 410, 500, html, empty, cut (half the
answer's body, then the connection closes short of its length), cut-60 (the
same at 60 %), drop, stall, trickle (TRICKLE_BYTES every TRICKLE_INTERVAL
seconds, for at most TRICKLE_SECONDS, then the connection closes short of its
length), cut-from-3 (answers as usual, then from the third request of the path
since the log was emptied on, as cut), endless, no-range (Range ignored:
always the whole file), lie (the bytes come from <path>.lie, a file of the
same size, under the file's own ETag and date), lie-then-200 (the first two
requests of the path since the log was emptied as lie, the third as
no-range, later ones as usual), no-etag (no ETag: If-Range can only name the
date), redirect-https (302 to the same path with ".moved" appended),
redirect-no-scheme, redirect-path and redirect-relative (the same, its
Location without the scheme, a path, or a path relative to the request's
folder), redirect-slow (the same as redirect-https, after
SLOW_REDIRECT_SECONDS), redirect-port-N (the same, on localhost's
port N), redirect-http or ntlm (401, asking for Windows logon credentials:
Negotiate or NTLM). An endless answer is the file and then
filler bytes without end (up to ENDLESS_LIMIT); when it is over, the number of
bytes sent is written to <path>.sent. New connections get the certificate
server.pem of the PKI folder, or while the file WEBROOT/.certificate exists
the one it names (such as untrusted-server: <name>.pem with <name>.key); while
WEBROOT/.down exists, new connections are reset at once.
Each request is appended to WEBROOT/requests.log as one tab-separated line.
Two more modes: cookie (as usual, with a Set-Cookie header) and hang (no
answer at all for STALL_SECONDS, whether or not the file exists; then the
connection closes, and <path>.hung is written).
"""

import argparse
import email.utils
import errno
import hashlib
import http.server
import mimetypes
import os
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

PIECE = 256 * 1024
# A client that keeps reading an endless answer gets this much, then its end.
ENDLESS_LIMIT = 1 << 30
STALL_SECONDS = 90
# How long a redirect-slow answer takes to come.
SLOW_REDIRECT_SECONDS = 0.3
# A trickle: 80 bytes a second, far above a byte a second and far below 1 KiB.
TRICKLE_BYTES = 8
TRICKLE_INTERVAL = 0.1
TRICKLE_SECONDS = 20
# How much of the answer's body the modes that end it early send, in percent.
PERCENT_SENT = {"cut": 50, "drop": 50, "stall": 50, "cut-60": 60}
START_TIMEOUT = 10
STOP_TIMEOUT = 5

NOT_FOUND_PAGE = "<html><body><h1>404 Not Found</h1></body></html>\n"
ERROR_PAGE = "<html><body><h1>500 Internal Server Error</h1></body></html>\n"
GONE_PAGE = "<html><body><h1>410 Gone</h1></body></html>\n"
# The page of each status that a mode of its own answers with.
STATUS_PAGES = {"404": NOT_FOUND_PAGE, "410": GONE_PAGE, "500": ERROR_PAGE}
LOGIN_PAGE = ("<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>\n"
              "<form method=\"post\" action=\"/login\">\n"
              "<input name=\"user\"><input name=\"password\" type=\"password\">\n"
              "<button>Sign in</button></form>\n</body></html>\n")


class Site:
    """What all connections share: the web root, the port and the certificates."""

    def __init__(self, root, port, pki):
        self.root = Path(root)
        self.port = port
        self.pki = pki
        self.contexts = {"server": server_context(pki, "server")}
        self.log_lock = threading.Lock()

    def context(self):
        """The TLS context of the certificate a new connection gets."""
        try:
            name = (self.root / ".certificate").read_text().strip()
        except OSError:
            name = "server"
        if name not in self.contexts:
            self.contexts[name] = server_context(self.pki, name)
        return self.contexts[name]

    def file_for(self, url_path):
        """The file of a URL path, or None for the root or a path leaving it."""
        parts = [part for part in url_path.split("/") if part]
        if not parts or any(part in (".", "..") for part in parts):
            return None
        return self.root.joinpath(*parts)

    def record(self, request_line, headers):
        """Logs the request; returns how many requests the log holds with this line."""
        fields = [request_line] + ["%s: %s" % (name, value) for name, value in headers.items()]
        with self.log_lock, open(self.root / "requests.log", "a+", encoding="utf-8") as log:
            log.write("\t".join(fields) + "\n")
            log.seek(0)
            return sum(1 for line in log if line.split("\t", 1)[0].rstrip("\n") == request_line)


def server_context(pki, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(pki, name + ".pem"), os.path.join(pki, name + ".key"))
    return context


def read_mode(file):
    try:
        return file.with_name(file.name + ".mode").read_text().strip()
    except OSError:
        return ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60

    def setup(self):
        super().setup()
        self.request.do_handshake()

    def do_GET(self):
        self.answer()

    def do_HEAD(self):
        self.answer()

    def answer(self):
        self.close_connection = True
        site = self.server.site
        url_path = urllib.parse.urlsplit(self.path).path
        asked = site.record("%s %s" % (self.command, self.path), self.headers)
        file = site.file_for(urllib.parse.unquote(url_path))
        mode = read_mode(file) if file else ""
        if mode == "cut-from-3":
            mode = "cut" if asked >= 3 else ""
        elif mode == "lie-then-200":
            mode = "lie" if asked < 3 else "no-range" if asked == 3 else ""
        if file is None:
            self.send_page(404, NOT_FOUND_PAGE)
        elif mode == "hang":
            time.sleep(STALL_SECONDS)
            try:
                file.with_name(file.name + ".hung").write_text("")
            except OSError:
                pass  # the test is over, and its web root emptied
        elif mode in STATUS_PAGES:
            self.send_page(int(mode), STATUS_PAGES[mode])
        elif mode == "html":
            self.send_page(200, LOGIN_PAGE)
        elif mode == "empty":
            self.send_head(200, "application/octet-stream", length=0)
        elif mode in ("redirect-https", "redirect-slow"):
            if mode == "redirect-slow":
                time.sleep(SLOW_REDIRECT_SECONDS)
            self.send_redirect("https://localhost:%d%s.moved" % (site.port, url_path))
        elif mode == "ntlm":
            self.send_head(401, "text/html; charset=utf-8", 0,
                           [("WWW-Authenticate", "Negotiate"), ("WWW-Authenticate", "NTLM")])
        elif mode == "redirect-no-scheme":
            self.send_redirect("//localhost:%d%s.moved" % (site.port, url_path))
        elif mode == "redirect-path":
            self.send_redirect(url_path + ".moved")
        elif mode == "redirect-relative":
            self.send_redirect(url_path.rsplit("/", 1)[1] + ".moved")
        elif mode.startswith("redirect-port-"):
            self.send_redirect("https://localhost:%s%s.moved" % (mode[len("redirect-port-"):], url_path))
        elif mode == "redirect-http":
            self.send_redirect("http://localhost:%d%s" % (site.port, url_path))
        elif not file.is_file():
            self.send_page(404, NOT_FOUND_PAGE)
        elif mode in ("", "no-range", "no-etag", "trickle", "lie", "cookie") or mode in PERCENT_SENT:
            self.send_file(file, mode)
        elif mode == "endless":
            self.send_endless(file)
        else:
            self.send_page(500, ERROR_PAGE)

    def send_head(self, status, content_type, length=None, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()

    def write_body(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_page(self, status, html):
        body = html.encode()
        self.send_head(status, "text/html; charset=utf-8", len(body))
        self.write_body(body)

    def send_redirect(self, location):
        self.send_head(302, "text/html; charset=utf-8", 0, [("Location", location)])

    def validators(self, file, mode):
        """The ETag (none in mode no-etag) and the Last-Modified date of the file."""
        etag = None if mode == "no-etag" else '"%s"' % hashlib.sha256(file.read_bytes()).hexdigest()[:32]
        return etag, email.utils.formatdate(file.stat().st_mtime, usegmt=True)

    def asked_range(self, etag, last_modified, mode, size):
        """The bytes (first, last) a single range that still holds asks for,
        "bytes=N-", "bytes=A-B" or "bytes=-N"; None for the whole body,
        "past" when none of them lies in it."""
        asked = self.headers.get("Range", "")
        condition = self.headers.get("If-Range")
        if mode == "no-range" or not asked.startswith("bytes=") or "," in asked:
            return None
        if condition is not None and condition not in (etag, last_modified):
            return None
        first, dash, last = asked[len("bytes="):].partition("-")
        if not dash or not (first or last) or not (first.isdigit() or not first) or not (last.isdigit() or not last):
            return None
        if not first:
            return (max(size - int(last), 0), size - 1) if int(last) > 0 else "past"
        if int(first) >= size or (last and int(last) < int(first)):
            return "past"
        return int(first), min(int(last), size - 1) if last else size - 1

    def send_file(self, file, mode):
        size = file.stat().st_size
        etag, last_modified = self.validators(file, mode)
        extra = [("Accept-Ranges", "bytes"), ("Last-Modified", last_modified)] + ([("ETag", etag)] if etag else [])
        if mode == "cookie":
            extra.append(("Set-Cookie", "kelvra-session=1; Path=/"))
        asked = self.asked_range(etag, last_modified, mode, size)
        if asked == "past":
            self.send_head(416, "text/plain", 0, extra + [("Content-Range", "bytes */%d" % size)])
            return
        status = 200 if asked is None else 206
        start, last = asked or (0, size - 1)
        if asked is not None:
            extra.append(("Content-Range", "bytes %d-%d/%d" % (start, last, size)))
        length = last + 1 - start
        sent = length * PERCENT_SENT.get(mode, 100) // 100
        if mode == "drop":
            self.send_head(status, content_type(file), extra=extra + [("Transfer-Encoding", "chunked")])
            self.write_body(b"%x\r\n" % sent)
            self.stream(file, start, sent)
            self.write_body(b"\r\n")
        elif mode == "trickle":
            self.send_head(status, content_type(file), length, extra)
            self.trickle(file, start, sent)
        else:
            self.send_head(status, content_type(file), length, extra)
            self.stream(file.with_name(file.name + ".lie") if mode == "lie" else file, start, sent)
        if mode == "stall":
            time.sleep(STALL_SECONDS)

    def send_endless(self, file):
        """Chunked: the file, then filler until the client goes or ENDLESS_LIMIT."""
        self.send_head(200, content_type(file), extra=[("Transfer-Encoding", "chunked")])
        sent = 0
        try:
            piece = file.read_bytes()
            filler = b"x" * PIECE
            while sent < ENDLESS_LIMIT:
                if piece:
                    self.write_body(b"%x\r\n%s\r\n" % (len(piece), piece))
                    sent += len(piece)
                piece = filler
            self.write_body(b"0\r\n\r\n")
        except OSError:
            pass  # the client went away
        finally:
            record = file.with_name(file.name + ".sent")
            temporary = record.with_name(record.name + ".new")
            temporary.write_text("%d\n" % sent)
            os.replace(temporary, record)

    def trickle(self, file, start, count):
        """A few bytes at a time, slowly, until the client goes or TRICKLE_SECONDS pass."""
        deadline = time.monotonic() + TRICKLE_SECONDS
        with open(file, "rb") as source:
            source.seek(start)
            try:
                while count > 0 and time.monotonic() < deadline:
                    piece = source.read(min(TRICKLE_BYTES, count))
                    if not piece:
                        break
                    self.write_body(piece)
                    self.wfile.flush()
                    count -= len(piece)
                    time.sleep(TRICKLE_INTERVAL)
            except OSError:
                pass  # the client went away

    def stream(self, file, start, count):
        with open(file, "rb") as source:
            source.seek(start)
            while count > 0:
                piece = source.read(min(PIECE, count))
                if not piece:
                    break
                self.write_body(piece)
                count -= len(piece)


def content_type(file):
    return mimetypes.guess_type(file.name)[0] or "application/octet-stream"


class TlsServer(socketserver.ThreadingTCPServer):
    """Picks the certificate per accepted connection, before its handshake."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, family, host, site):
        self.address_family = family
        self.site = site
        super().__init__((host, site.port), Handler)

    def get_request(self):
        connection, address = self.socket.accept()
        if (self.site.root / ".down").exists():
            # Reset, not a polite close: as when the network is down.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            raise ConnectionResetError("the network is down")
        tls = self.site.context().wrap_socket(connection, server_side=True,
                                              do_handshake_on_connect=False)
        return tls, address

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        sys.stderr.write("%s: %s: %s\n" % (client_address[0], type(error).__name__, error))


def make_servers(site):
    """Listens on ::1 when the machine has it, and on 127.0.0.1."""
    servers = []
    try:
        servers.append(TlsServer(socket.AF_INET6, "::1", site))
    except OSError as error:
        if error.errno not in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
            raise
    servers.append(TlsServer(socket.AF_INET, "127.0.0.1", site))
    return servers


def serve(args):
    site = Site(args.root, args.port, args.pki)
    servers = make_servers(site)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("serving %s on port %d" % (args.root, args.port), flush=True)
    servers[0].serve_forever()


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def alive(pid):
    try:
        stat = Path("/proc/%d/stat" % pid).read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def is_server(pid):
    try:
        command = Path("/proc/%d/cmdline" % pid).read_bytes().split(b"\0")
    except OSError:
        return False
    return any(part.endswith(b"test_server.py") for part in command) and b"serve" in command


def wait_for_end(pid, seconds):
    deadline = time.monotonic() + seconds
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not alive(pid)


def stop(args):
    try:
        pid = int(Path(args.pidfile).read_text().strip())
    except FileNotFoundError:
        return
    except ValueError:
        pid = 0
    if pid and is_server(pid):
        os.kill(pid, signal.SIGTERM)
        if not wait_for_end(pid, STOP_TIMEOUT):
            os.kill(pid, signal.SIGKILL)
            wait_for_end(pid, STOP_TIMEOUT)
    os.remove(args.pidfile)


def fail(message, log_file=None):
    if log_file and log_file.exists():
        message += "\n--- %s ---\n%s" % (log_file, log_file.read_text()[-4000:])
    sys.exit(message)


def start(args):
    stop(args)
    log_file = Path(os.path.splitext(args.pidfile)[0] + ".log")
    if port_open(args.port):
        fail("test server: port %d is already in use" % args.port)
    os.makedirs(args.root, exist_ok=True)
    command = [sys.executable, os.path.abspath(__file__), "serve", "--port", str(args.port),
               "--pki", args.pki, "--root", args.root]
    with open(log_file, "w") as log:
        server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  start_new_session=True)
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if server.poll() is not None:
            fail("test server: ended at start with status %d" % server.returncode, log_file)
        if port_open(args.port):
            temporary = args.pidfile + ".new"
            Path(temporary).write_text("%d\n" % server.pid)
            os.replace(temporary, args.pidfile)
            return
        time.sleep(0.05)
    server.kill()
    fail("test server: port %d not open after %d s" % (args.port, START_TIMEOUT), log_file)


def parse_args():
    parser = argparse.ArgumentParser(description="Loopback HTTPS server of the tests")
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("start", "serve"):
        command = commands.add_parser(name)
        command.add_argument("--port", type=int, required=True)
        command.add_argument("--pki", required=True)
        command.add_argument("--root", required=True)
        if name == "start":
            command.add_argument("--pidfile", required=True)
    commands.add_parser("stop").add_argument("--pidfile", required=True)
    return parser.parse_args()


def main():
    args = parse_args()
    {"start": start, "stop": stop, "serve": serve}[args.command](args)


if __name__ == "__main__":
    main()
