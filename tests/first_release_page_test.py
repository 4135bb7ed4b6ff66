#!/usr/bin/env python3
"""Runs the commands of the first-release page (docs/first-release.md) and
checks what they did.

  first_release_page_test.py --page PAGE --repo REPO --program PROGRAM --fake-java FAKE
                             --host HOST --scratch SCRATCH

The page's sh blocks run in order as one bash script, but for those whose
first line is "# setup:" (packages, builds, services). The first block sets
the page's names; the test sets them again right after it: the scratch
folder for the maker's files, the web root and the authority the page makes
(SCRATCH/pki), the program PROGRAM built for HOST and that authority's
ca.pem (a copy under a name of its own, so that it ends no other test's
program and no other ends it) and HOST, a host name without a port, which
leads to the loopback. A stand-in for java comes first on PATH. nginx serves
the page's site from just before the first "# as the user:" block. Each such
block's output must be the text block after it, with nothing on standard
error; a run that installs a release must leave the published jar in place
and start it. Then nginx must send the page's cache headers and ranges of the
jar, and the served manifests must carry signatures that the page's public
key verifies.

The whole test runs in PID, network and mount namespaces of its own (it
starts itself again under unshare): its program sees no other process, nginx
listens on port 443 of a loopback of its own, and a file of its own mounted
over /etc/hosts names HOST there.
"""

import argparse
import base64
import grp
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import ssl
import subprocess
import sys
from pathlib import Path

INSIDE = "KELVRA_PAGE_NAMESPACES"
SKIPPED = 77  # the test's SKIP_RETURN_CODE
SETUP_MARK = "# setup:"
USER_RUN_MARK = "# as the user:"
FENCE = re.compile(r"^```(\S*)\s*$")
ASSIGNMENT = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)=", re.M)
UPDATING = re.compile(r"^Updating launcher from v(\S+) to v(\S+)$", re.M)
PROGRAM_NAME = "kelvra-launcher-page"
PUBLIC_KEY = "keys/kelvra-release-public.pem"


class Failed(Exception):
    pass


def arguments():
    parser = argparse.ArgumentParser()
    for name in ("page", "repo", "program", "fake-java", "host", "scratch"):
        parser.add_argument("--" + name, required=True)
    return parser.parse_args()


def fenced_blocks(text):
    """The page's fenced blocks in order, as (info string, text)."""
    blocks, info, lines = [], None, []
    for line in text.splitlines():
        fence = FENCE.match(line)
        if info is None:
            if fence:
                info, lines = fence.group(1), []
        elif line.rstrip() == "```":
            blocks.append((info, "\n".join(lines) + "\n"))
            info = None
        else:
            lines.append(line)
    if info is not None:
        raise Failed("the page has a fenced block that never ends")
    return blocks


def steps(blocks):
    """The sh blocks to run, as (kind, text, expected output): kind is
    "names" for the first, "user" for a user's run, "run" for the others."""
    found = []
    for index, (info, text) in enumerate(blocks):
        if info != "sh" or text.startswith(SETUP_MARK):
            continue
        if not found:
            found.append(("names", text, None))
        elif text.startswith(USER_RUN_MARK):
            following = blocks[index + 1] if index + 1 < len(blocks) else (None, "")
            if following[0] != "text":
                raise Failed("the user's run %r is not followed by a text block of its output" % text)
            found.append(("user", text, following[1]))
        else:
            found.append(("run", text, None))
    return found


class Setting:
    """Where the test points the page's names, and its own files."""

    def __init__(self, args):
        self.repo = Path(args.repo).resolve()
        self.scratch = Path(args.scratch).resolve()
        self.host = args.host
        self.bin = self.scratch / "bin"
        self.checks = self.scratch / "checks"
        self.nginx = self.scratch / "nginx"
        self.names = {
            "REPO": self.repo,
            "WORK": self.scratch / "work",
            "PKI": self.scratch / "pki",
            "WEBROOT": self.scratch / "www",
            "NGINX_SITE": self.nginx / "sites" / "kelvra-updates.conf",
            "HOST": self.host,
            "PROGRAM": self.scratch / "program" / PROGRAM_NAME,
        }

    def path(self, name):
        return Path(self.names[name])

    def install_dir(self):
        return self.path("WORK") / "home/.local/share/Kelvra_Launcher"


def prepare(setting, args):
    shutil.rmtree(setting.scratch, ignore_errors=True)
    for folder in (setting.bin, setting.checks, setting.nginx / "logs", setting.path("PROGRAM").parent,
                   setting.scratch / "maker-home"):
        folder.mkdir(parents=True)
    shutil.copy2(args.fake_java, setting.bin / "java")
    shutil.copy2(args.program, setting.path("PROGRAM"))
    user, group = pwd.getpwuid(os.getuid()).pw_name, grp.getgrgid(os.getgid()).gr_name
    temp = setting.nginx / "temp"
    (setting.nginx / "nginx.conf").write_text(
        "user %s %s;\nworker_processes 1;\npid %s;\nerror_log %s;\nevents { worker_connections 64; }\n"
        "http {\n  access_log %s;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
        "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
        "  include %s;\n}\n"
        % (user, group, setting.nginx / "nginx.pid", setting.nginx / "logs/error.log",
           setting.nginx / "logs/access.log", temp, temp, temp, temp, temp, setting.path("NGINX_SITE")))
    temp.mkdir()


def script(setting, found):
    """The page's steps as one bash script, with the test's names and hooks."""
    nginx = "nginx -p %s -c %s/nginx.conf -e %s/logs/error.log" % ((setting.nginx,) * 3)
    parts = [
        "set -euo pipefail",
        "cd %s" % quoted(setting.repo),
        # nginx is a daemon: when the command returns, it listens.
        "serve() { %s -t -q && %s < /dev/null > %s/logs/start.log 2>&1; }"
        % (nginx, nginx, setting.nginx),
    ]
    names = " ".join(sorted(setting.names))
    runs = 0
    for kind, text, _ in found:
        if kind == "names":
            assigned = set(ASSIGNMENT.findall(text))
            if assigned != set(setting.names):
                raise Failed("the page's first block sets %s; the test sets %s"
                             % (" ".join(sorted(assigned)) or "nothing", names))
            parts.append(text)
            parts.extend("%s=%s" % (name, quoted(value)) for name, value in sorted(setting.names.items()))
            continue
        if kind == "run":
            parts.append(text)
            continue
        runs += 1
        if runs == 1:
            parts.append("serve")
        out = setting.checks / ("run-%d" % runs)
        parts.append("if (\n%s) > %s.out 2> %s.err; then echo 0; else echo $?; fi > %s.status"
                     % (text, quoted(out), quoted(out), quoted(out)))
        parts.append("cp %s %s.jar" % (quoted(setting.path("WEBROOT") / "launcher/latest.jar"), quoted(out)))
        parts.append("cat %s > %s.launches 2> /dev/null || true" % (quoted(setting.bin / "launches.log"), quoted(out)))
    return "\n".join(parts) + "\n", runs


def quoted(value):
    return "'" + str(value).replace("'", "'\\''") + "'"


def check_run(setting, number, expected):
    """The user's run NUMBER printed EXPECTED and nothing more; when it
    installed a release, that is the published jar, and it was started.
    Returns the versions it updated from and to, or None."""
    base = setting.checks / ("run-%d" % number)
    status = base.with_suffix(".status").read_text().strip()
    out = base.with_suffix(".out").read_text()
    err = base.with_suffix(".err").read_text()
    if status != "0" or out != expected or err:
        raise Failed("the user's run %d ended with status %s; printed:\n%s\nstandard error:\n%s\nthe page shows:\n%s"
                     % (number, status, out, err, expected))
    update = UPDATING.search(out)
    if not update:
        return None
    folder = setting.install_dir()
    jar = folder / ("kelvralauncher_%s.jar" % update.group(2))
    if not jar.is_file() or jar.read_bytes() != base.with_suffix(".jar").read_bytes():
        raise Failed("the user's run %d did not install the published jar as %s" % (number, jar))
    launch = "java\t-jar\t%s\t--dir\t%s" % (jar, folder)
    if launch not in base.with_suffix(".launches").read_text().splitlines():
        raise Failed("the user's run %d did not start %s with java -jar ... --dir ..." % (number, jar))
    return update.group(1), update.group(2)


def fetch(setting, path, headers=None):
    context = ssl.create_default_context(cafile=str(setting.path("PKI") / "ca.pem"))
    connection = http.client.HTTPSConnection(setting.host, 443, context=context, timeout=60)
    try:
        connection.request("GET", path, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, answer.headers, answer.read()
    finally:
        connection.close()


def check_cache(setting, path, status, cache_control):
    """The answer to a GET of path has the status and the Cache-Control; returns its headers and body."""
    answered, headers, body = fetch(setting, path)
    if answered != status or headers.get("Cache-Control") != cache_control:
        raise Failed("%s: status %d, Cache-Control %r (not %d and %r)"
                     % (path, answered, headers.get("Cache-Control"), status, cache_control))
    return headers, body


def check_serving(setting):
    """The cache headers of the page's site, ranges of the jar, and the served
    manifests' signatures by the page's key."""
    _, body = check_cache(setting, "/launcher/latest.json", 200, "no-store")
    manifest = json.loads(body)
    _, previous = check_cache(setting, "/launcher/previous.json", 200, "no-store")
    headers, jar = check_cache(setting, "/launcher/latest.jar", 200, "no-cache")
    etag = headers.get("ETag")
    if not etag:
        raise Failed("latest.jar: no ETag")
    status, headers, part = fetch(setting, "/launcher/latest.jar", {"Range": "bytes=10-", "If-Range": etag})
    if status != 206 or part != jar[10:] or headers.get("Cache-Control") != "no-cache":
        raise Failed("latest.jar from byte 10, If-Range its ETag: status %d, %d bytes, Cache-Control %r"
                     % (status, len(part), headers.get("Cache-Control")))
    _, versioned = check_cache(setting, "/launcher/releases/kelvralauncher_%s.jar" % manifest["version"], 200,
                               "public, max-age=31536000, immutable")
    if versioned != jar:
        raise Failed("the versioned jar of %s is not latest.jar" % manifest["version"])
    check_cache(setting, "/launcher/health/%s/started" % manifest["version"], 204, "no-store")
    sys.path.insert(0, str(setting.repo / "tools"))
    from launcher_releases import PREVIOUS_RELEASE
    from publishing import LAUNCHER_RELEASE
    check_signature(setting, manifest, LAUNCHER_RELEASE)
    check_signature(setting, json.loads(previous), PREVIOUS_RELEASE)


def check_signature(setting, manifest, kind):
    from publishing import release_statement
    if "signature" not in manifest:
        raise Failed("a served manifest is not signed: %r" % manifest)
    raw = base64.b64decode(manifest["signature"], validate=True)
    if len(raw) != 64:
        raise Failed("a served manifest's signature is %d bytes, not r and s of 32" % len(raw))
    signature = setting.checks / "signature.der"
    signature.write_bytes(der_signature(raw[:32], raw[32:]))
    verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", str(setting.path("WORK") / PUBLIC_KEY),
                               "-signature", str(signature)],
                              input=release_statement(kind, manifest).encode(), capture_output=True)
    if verified.returncode != 0:
        raise Failed("the served manifest of %s does not verify under %s with the page's public key: %s"
                     % (manifest.get("version"), kind, (verified.stdout + verified.stderr).decode(errors="replace")))


def der_signature(r, s):
    """The DER sequence of the two integers that openssl reads."""
    def integer(value):
        value = value.lstrip(b"\0") or b"\0"
        if value[0] & 0x80:
            value = b"\0" + value
        return bytes([0x02, len(value)]) + value
    body = integer(r) + integer(s)
    return bytes([0x30, len(body)]) + body


def stop_nginx(setting):
    pid_file = setting.nginx / "nginx.pid"
    if not pid_file.exists():
        return
    pid = int(pid_file.read_text())
    os.kill(pid, signal.SIGTERM)
    try:
        os.waitpid(pid, 0)  # this test is the namespace's first process, which nginx's master falls to
    except ChildProcessError:
        pass


def run_page(args):
    setting = Setting(args)
    found = steps(fenced_blocks(Path(args.page).read_text()))
    prepare(setting, args)
    text, runs = script(setting, found)
    (setting.checks / "page.sh").write_text(text)
    environment = dict(os.environ, HOME=str(setting.scratch / "maker-home"),
                       PATH="%s:%s" % (setting.bin, os.environ["PATH"]))
    environment.pop("XDG_DATA_HOME", None)
    try:
        done = subprocess.run(["bash", str(setting.checks / "page.sh")], env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        if done.returncode != 0:
            log = setting.nginx / "logs/error.log"
            raise Failed("the page's commands failed (status %d):\n%s\n%s%s"
                         % (done.returncode, done.stdout, done.stderr,
                            "\nnginx's log:\n" + log.read_text() if log.exists() else ""))
        updates = [check_run(setting, number, expected)
                   for number, expected in enumerate((e for kind, _, e in found if kind == "user"), 1)]
        if runs < 2 or not updates[0] or updates[0][0] != "0.0.0":
            raise Failed("the page's first user's run is no first install")
        if not any(update and update[0] != "0.0.0" for update in updates[1:]):
            raise Failed("no later user's run of the page updates the installed release")
        check_serving(setting)
    finally:
        stop_nginx(setting)
    print("the page's commands ran; %d user's runs printed what the page shows" % runs)


def name_the_host(args):
    """Mounts a hosts file over /etc/hosts, in this mount namespace alone,
    that names the host as the loopback."""
    hosts = Path(args.scratch).resolve().parent / "first-release-page.hosts"
    hosts.write_text("127.0.0.1 localhost %s\n::1 localhost\n" % args.host)
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)


def main():
    args = arguments()
    namespaces = ["unshare", "--pid", "--net", "--mount", "--fork", "--mount-proc"]
    if os.environ.get(INSIDE) != "1":
        if subprocess.run(namespaces + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
            print("skipped: PID, network and mount namespaces cannot be made here (run as root)")
            sys.exit(SKIPPED)
        os.execvpe("unshare", namespaces + ["--kill-child", sys.executable] + sys.argv,
                   dict(os.environ, **{INSIDE: "1"}))
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    name_the_host(args)
    try:
        run_page(args)
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
