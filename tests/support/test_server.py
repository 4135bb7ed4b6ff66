#!/usr/bin/env python3
"""The loopback HTTPS server of the tests (Python standard library only).

  test_server.py start --port P --pki DIR --root WEBROOT --pidfile F
  test_server.py stop --pidfile F
  test_server.py serve --port P --pki DIR --root WEBROOT   (in the foreground)

It serves the files below WEBROOT by URL path, with a strong ETag (from the
content) and Last-Modified, and answers a single range ("Range: bytes=N-",
"bytes=A-B" or "bytes=-N") with 206 and those bytes (416 past its end) unless
If-Range names another ETag or date (support/range_cases.txt holds the
cases). New connections get the certificate server.pem of the PKI folder, or
while the file WEBROOT/.certificate exists the one it names (such as
untrusted-server: <name>.pem with <name>.key); while WEBROOT/.down exists,
new connections are reset at once. Each request is appended to
WEBROOT/requests.log as one tab-separated line.

A sidecar file <path>.mode changes how <path> is answered: it holds a script,
or the name of one in MODES (below), which stands for it. A script is one
line or several. A line that starts with "N:", "N-M:" or "N-:" is played for
those requests of the path only (the first is 1, counted since the log was
emptied), one without for every request; the first line for a request is
played, and a request that no line is for is answered as usual
("head; body"). A line is steps, separated by ";", played in order:

  no-range            Range is ignored: the whole file, with 200
  source SUFFIX       the body's bytes are those of <path>SUFFIX (a file of
                      the same size), under the file's own ETag and date
  chunked             the body goes in chunks, without Content-Length; the
                      last chunk follows only the body's last byte
  header NAME: VALUE  one more line in the answer's head
  head                the head of the file's answer, as above (a 404 page
                      when there is no file, which ends the script)
  body [N | N%]       the next N bytes of the answer's body, N percent of
                      it, or the rest
  trickle B S T       the rest of the body, B bytes every S seconds, for at
                      most T seconds
  stall S             nothing for S seconds
  status N            an answer of status N without a body
  page NAME           an answer with a page: 404, 410 or 500 (of that
                      status), or login (a login form with 200)
  redirect LOCATION   302 to LOCATION, in which {port}, {path} and {name}
                      stand for the server's port, the path asked for, and
                      its last part
  endless             200, chunked, without validators: the file, then
                      filler bytes without end (up to ENDLESS_LIMIT); when
                      it is over, the number of bytes sent is written to
                      <path>.sent
  touch SUFFIX        writes the empty file <path>SUFFIX
  await SUFFIX        nothing until the file <path>SUFFIX is there (at most
                      STALL_SECONDS): the test says when the answer goes on
The connection closes when the script ends: a body not sent whole is cut
short of its length. A script that does not parse is answered with 500.
"""

import argparse
import email.utils
import errno
import hashlib
import http.server
import mimetypes
import os
import re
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
# How often an answer that awaits a file looks for it.
AWAIT_POLL = 0.05
# How long the modes that stall wait.
STALL_SECONDS = 90
START_TIMEOUT = 10
STOP_TIMEOUT = 5

# The pages of "page NAME": (status, page).
PAGES = {
    "404": (404, "<html><body><h1>404 Not Found</h1></body></html>\n"),
    "410": (410, "<html><body><h1>410 Gone</h1></body></html>\n"),
    "500": (500, "<html><body><h1>500 Internal Server Error</h1></body></html>\n"),
    "login": (200, "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>\n"
                   "<form method=\"post\" action=\"/login\">\n"
                   "<input name=\"user\"><input name=\"password\" type=\"password\">\n"
                   "<button>Sign in</button></form>\n</body></html>\n"),
}

# The modes the tests name, and the scripts they stand for.
MODES = {
    "404": "page 404",
    "410": "page 410",
    "500": "page 500",
    "html": "page login",
    "empty": "status 200",
    # Half the answer's body, then the connection closes short of its length.
    "cut": "head; body 50%",
    "cut-60": "head; body 60%",
    # As usual, then from the third request on, as cut.
    "cut-from-3": "3-: head; body 50%",
    # Chunked, closed mid-body.
    "drop": "chunked; head; body 50%",
    "stall": "head; body 50%%; stall %d" % STALL_SECONDS,
    # 80 bytes a second: far above a byte a second, far below 1 KiB.
    "trickle": "head; trickle 8 0.1 20",
    "endless": "endless",
    "no-range": "no-range; head; body",
    # The first two requests get the bytes of <path>.lie, the third the whole
    # file, later ones are answered as usual.
    "lie-then-200": "1-2: source .lie; head; body\n3: no-range; head; body",
    # A cookie, which no later request may send back.
    "cookie": "header Set-Cookie: kelvra-session=1; head; body",
    # 302 to the same path with ".moved" appended: the whole address, without
    # its scheme, the path alone, the path relative to its folder; after
    # 0.3 s; to plain http (the path itself).
    "redirect-https": "redirect https://localhost:{port}{path}.moved",
    "redirect-no-scheme": "redirect //localhost:{port}{path}.moved",
    "redirect-path": "redirect {path}.moved",
    "redirect-relative": "redirect {name}.moved",
    "redirect-slow": "stall 0.3; redirect https://localhost:{port}{path}.moved",
    "redirect-http": "redirect http://localhost:{port}{path}",
    # Asks for Windows logon credentials.
    "ntlm": "header WWW-Authenticate: Negotiate; header WWW-Authenticate: NTLM; status 401",
    # No answer at all, whether or not the file exists; <path>.hung tells
    # when it is over.
    "hang": "stall %d; touch .hung" % STALL_SECONDS,
}

# The words of a script, and what may follow each.
SECONDS = r"\d+(\.\d+)?"
STEPS = {
    "no-range": "", "source": r"\S+", "chunked": "", "header": r"[\w-]+:.*", "head": "", "body": r"(\d+%?)?",
    "trickle": r"\d+ %s %s" % (SECONDS, SECONDS), "stall": SECONDS, "status": r"\d{3}", "page": "|".join(PAGES),
    "redirect": r"\S+", "endless": "", "touch": r"\S+", "await": r"\S+",
}
USUAL = "head; body"


def parse_steps(line):
    """The steps of a line of a script: (word, arguments) each; raises
    ValueError naming the step that does not parse."""
    steps = []
    for text in line.split(";"):
        word, _, rest = text.strip().partition(" ")
        rest = " ".join(rest.split())
        if word not in STEPS or not re.fullmatch(STEPS[word], rest):
            raise ValueError("a step that does not parse: %r" % text.strip())
        steps.append((word, [rest] if word == "header" else rest.split()))
    return steps


def script_for(mode, asked):
    """The steps that answer the request numbered asked (from 1) of a path
    with this mode."""
    for line in MODES.get(mode, mode).splitlines():
        requests, colon, steps = line.partition(":")
        first, dash, last = requests.strip().partition("-")
        if colon and first.isdigit() and (last.isdigit() or not last):
            if asked < int(first) or (dash and last and asked > int(last)) or (not dash and asked != int(first)):
                continue
            line = steps
        if line.strip():
            return parse_steps(line)
    return parse_steps(USUAL)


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
        if file is None:
            self.send_page("404")
            return
        try:
            steps = script_for(read_mode(file), asked)
        except ValueError as error:
            sys.stderr.write("%s: %s\n" % (url_path, error))
            self.send_page("500")
            return
        Play(self, file, url_path).steps(steps)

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

    def send_page(self, name, extra=()):
        status, html = PAGES[name]
        body = html.encode()
        self.send_head(status, "text/html; charset=utf-8", len(body), extra)
        self.write_body(body)

    def asked_range(self, etag, last_modified, size):
        """The bytes (first, last) a single range that still holds asks for,
        "bytes=N-", "bytes=A-B" or "bytes=-N"; None for the whole body,
        "past" when none of them lies in it."""
        asked = self.headers.get("Range", "")
        condition = self.headers.get("If-Range")
        if not asked.startswith("bytes=") or "," in asked:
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


class Play:
    """One request's answer, played step by step (see the script words atop)."""

    def __init__(self, handler, file, url_path):
        self.handler = handler
        self.file = file
        self.url_path = url_path
        self.no_range = False
        self.source = file
        self.chunked = False
        self.headers = []
        # The body of the answer whose head went: its length, and where the
        # bytes still to send start and how many they are.
        self.length = self.position = self.left = 0

    def steps(self, steps):
        for word, arguments in steps:
            if getattr(self, "step_" + word.replace("-", "_"))(*arguments) is False:
                return

    def step_no_range(self):
        self.no_range = True

    def step_source(self, suffix):
        self.source = self.file.with_name(self.file.name + suffix)

    def step_chunked(self):
        self.chunked = True

    def step_header(self, line):
        name, _, value = line.partition(":")
        self.headers.append((name.strip(), value.strip()))

    def missing(self):
        """Whether there is no file to answer with: a 404 page is sent."""
        if self.file.is_file():
            return False
        self.handler.send_page("404")
        return True

    def step_head(self):
        if self.missing():
            return False
        handler, file = self.handler, self.file
        size = file.stat().st_size
        etag = '"%s"' % hashlib.sha256(file.read_bytes()).hexdigest()[:32]
        last_modified = email.utils.formatdate(file.stat().st_mtime, usegmt=True)
        extra = [("Accept-Ranges", "bytes"), ("Last-Modified", last_modified), ("ETag", etag)] + self.headers
        asked = None if self.no_range else handler.asked_range(etag, last_modified, size)
        if asked == "past":
            handler.send_head(416, "text/plain", 0, extra + [("Content-Range", "bytes */%d" % size)])
            return False
        start, last = asked or (0, size - 1)
        if asked is not None:
            extra.append(("Content-Range", "bytes %d-%d/%d" % (start, last, size)))
        self.length = self.left = last + 1 - start
        self.position = start
        if self.chunked:
            handler.send_head(206 if asked else 200, content_type(file), extra=extra + [("Transfer-Encoding", "chunked")])
        else:
            handler.send_head(206 if asked else 200, content_type(file), self.length, extra)
        return True

    def step_body(self, count=None):
        if count is None:
            count = self.left
        elif count.endswith("%"):
            count = self.length * int(count[:-1]) // 100
        self.send(min(int(count), self.left))

    def step_trickle(self, count, interval, seconds):
        deadline = time.monotonic() + float(seconds)
        try:
            while self.left > 0 and time.monotonic() < deadline:
                self.send(min(int(count), self.left))
                self.handler.wfile.flush()
                time.sleep(float(interval))
        except OSError:
            pass  # the client went away

    def step_stall(self, seconds):
        time.sleep(float(seconds))

    def step_status(self, status):
        self.handler.send_head(int(status), "text/plain", 0, self.headers)

    def step_page(self, name):
        self.handler.send_page(name, self.headers)

    def step_redirect(self, location):
        name = self.url_path.rsplit("/", 1)[1]
        location = location.format(port=self.handler.server.site.port, path=self.url_path, name=name)
        self.handler.send_head(302, "text/html; charset=utf-8", 0, self.headers + [("Location", location)])

    def step_endless(self):
        """Chunked: the file, then filler until the client goes or ENDLESS_LIMIT."""
        if self.missing():
            return
        handler, file = self.handler, self.file
        handler.send_head(200, content_type(file), extra=self.headers + [("Transfer-Encoding", "chunked")])
        sent = 0
        try:
            piece = file.read_bytes()
            filler = b"x" * PIECE
            while sent < ENDLESS_LIMIT:
                if piece:
                    handler.write_body(b"%x\r\n%s\r\n" % (len(piece), piece))
                    sent += len(piece)
                piece = filler
            handler.write_body(b"0\r\n\r\n")
        except OSError:
            pass  # the client went away
        finally:
            record = file.with_name(file.name + ".sent")
            temporary = record.with_name(record.name + ".new")
            temporary.write_text("%d\n" % sent)
            os.replace(temporary, record)

    def step_await(self, suffix):
        awaited = self.file.with_name(self.file.name + suffix)
        deadline = time.monotonic() + STALL_SECONDS
        while not awaited.exists() and time.monotonic() < deadline:
            time.sleep(AWAIT_POLL)

    def step_touch(self, suffix):
        try:
            self.file.with_name(self.file.name + suffix).write_text("")
        except OSError:
            pass  # the test is over, and its web root emptied

    def send(self, count):
        """The next count bytes of the body (chunks of their own when
        chunked), and the last chunk once the body is all sent."""
        with open(self.source, "rb") as source:
            source.seek(self.position)
            while count > 0:
                piece = source.read(min(PIECE, count))
                if not piece:
                    break
                self.handler.write_body(b"%x\r\n%s\r\n" % (len(piece), piece) if self.chunked else piece)
                self.position += len(piece)
                self.left -= len(piece)
                count -= len(piece)
        if self.chunked and self.left == 0:
            self.handler.write_body(b"0\r\n\r\n")
            self.chunked = False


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
