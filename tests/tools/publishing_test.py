"""The publishing tools, tools/publish-launcher and tools/publish-bootstrapper,
run as a maker runs them over a temporary web root: each refusal exits with
status 2 and one line on standard error that names the option overriding it,
and leaves every file of the web root as it was; with that option the same
publish goes through. Also their pass phrases, --refresh's checks of what is
published, and the time and output limits of a program's --version.

The variable KELVRA_FAKE_PROGRAM names the tests' fake runtime, a Linux
program whose --version prints KELVRA_FAKE_VERSION; KELVRA_WINDOWS_PROGRAM,
when set, a Windows build of the program at version 1.0.1; KELVRA_TEST_PKI_DIR
the test authority, whose localhost certificate a live update host of the
tests' own serves.
"""

import base64
import hashlib
import http.server
import importlib.machinery
import importlib.util
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(SOURCE, "tools")
KEYS = os.path.join(SOURCE, "tests", "support", "keys")
MAKE_PKI = os.path.join(SOURCE, "tests", "support", "make_pki.py")
# The tools as a maker runs them, with the system's python3 and openssl.
TOOL_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
LAUNCHER_RELEASE = "kelvra-launcher-release-2"
PREVIOUS_RELEASE = "kelvra-launcher-previous-release-2"
SIGNED_MEMBERS = ("version", "sha256", "size", "java", "serial", "expires", "rollout")
DAY = 86400


def key(name):
    return os.path.join(KEYS, name)


def load_tool(name):
    """A tool's file as a module, for its functions."""
    sys.path.insert(0, TOOLS)
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(TOOLS, name))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def make_jar(path, payload):
    """A jar that java -jar can start (a Main-Class and its class file, Java 21), with payload in it."""
    with zipfile.ZipFile(path, "w") as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: Main\n")
        jar.writestr("Main.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x41")
        jar.writestr("payload.txt", payload)
    return path


def snapshot(folder):
    """Every file and folder below folder, hidden ones too, by relative path, with its content."""
    files = {}
    for parent, folders, names in os.walk(folder):
        for name in folders:
            files[os.path.relpath(os.path.join(parent, name), folder)] = "<folder>"
        for name in names:
            with open(os.path.join(parent, name), "rb") as source:
                files[os.path.relpath(os.path.join(parent, name), folder)] = source.read()
    return files


def signed_by(manifest, kind, public_key):
    """Whether the manifest's signature (base64 of r || s) is the public key's over its statement."""
    raw = base64.b64decode(manifest["signature"])

    def integer(half):
        body = half.lstrip(b"\0") or b"\0"
        body = b"\0" + body if body[0] & 0x80 else body
        return bytes([2, len(body)]) + body
    body = integer(raw[:32]) + integer(raw[32:])
    statement = kind + "\n" + "".join("%s=%s\n" % (name, manifest.get(name, "")) for name in SIGNED_MEMBERS)
    with tempfile.NamedTemporaryFile() as signature:
        signature.write(bytes([0x30, len(body)]) + body)
        signature.flush()
        checked = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_key, "-signature", signature.name],
                                 input=statement.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return checked.returncode == 0


class Publishing(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="publishing-test-")
        self.addCleanup(shutil.rmtree, self.temp)
        self.webroot = os.path.join(self.temp, "www")
        self.jar = make_jar(os.path.join(self.temp, "launcher.jar"), "the first jar")
        self.other_jar = make_jar(os.path.join(self.temp, "other.jar"), "another jar")

    def path(self, name):
        return os.path.join(self.temp, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as out:
            out.write(content)
        return self.path(name)

    def run_tool(self, tool, arguments, environment=None):
        """Runs the tool without a terminal, and waits for all it prints."""
        return subprocess.run([os.path.join(TOOLS, tool)] + arguments, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                              env=dict(TOOL_ENVIRONMENT, **(environment or {})), cwd=self.temp)

    def published(self, tool, arguments, environment=None):
        result = self.run_tool(tool, arguments, environment)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def manifest(self, name="latest.json"):
        with open(os.path.join(self.webroot, "launcher", name)) as source:
            return json.load(source)

    def assert_refused(self, tool, arguments, words, environment=None):
        """The tool refuses with status 2 and one line naming the words, and the web root is unchanged."""
        before = snapshot(self.webroot)
        result = self.run_tool(tool, arguments, environment)
        line = result.stderr.decode()
        self.assertEqual(result.returncode, 2, line)
        self.assertEqual(len(line.splitlines()), 1, line)
        ending = "; nothing written\n" if tool == "release-health" else "; nothing published\n"
        self.assertTrue(line.startswith(tool + ": ") and line.endswith(ending), line)
        for word in words:
            self.assertIn(word, line)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(snapshot(self.webroot), before, "the web root changed")
        return line


class LauncherRefusals(Publishing):
    """publish-launcher: what it refuses, and the option that publishes it all the same."""

    def test_each_refusal_writes_nothing_and_its_option_overrides_it(self):
        signed = ["--sign-key", key("release-a.pem")]
        cases = [
            # (what, what is published first, the refused arguments, what the line names, the override)
            ("an unsigned release over a signed one", [signed + [self.jar, "1.0.0", self.webroot]],
             [self.jar, "1.0.1", self.webroot], ["--sign-key", "--unsigned"], "--unsigned"),
            ("an older version", [signed + [self.jar, "1.0.1", self.webroot]],
             signed + [self.jar, "1.0.0", self.webroot], ["older than the published 1.0.1", "--force-version"],
             "--force-version"),
            ("an older version by its second number", [signed + [self.jar, "2.10.0", self.webroot]],
             signed + [self.jar, "2.9.0", self.webroot], ["older", "--force-version"], "--force-version"),
            ("the published version with another jar, over a web root of older tools",
             [signed + [self.jar, "1.0.1", self.webroot], ["remove", "launcher/releases"]],
             signed + [self.other_jar, "1.0.1", self.webroot], ["another file", "--force-version"],
             "--force-version"),
            ("an expiry under one day", [],
             signed + ["--expires-in", "0", self.jar, "1.0.0", self.webroot], ["--expires-in 0", "--force-expiry"],
             "--force-expiry"),
            ("a refresh with an expiry under one day", [signed + [self.jar, "1.0.0", self.webroot]],
             signed + ["--refresh", self.webroot, "--expires-in", "0"], ["--force-expiry"], "--force-expiry"),
            ("an unsigned refresh of a signed manifest", [signed + [self.jar, "1.0.0", self.webroot]],
             ["--refresh", self.webroot], ["give --sign-key", "--unsigned"], "--unsigned"),
        ]
        for what, first, refused, words, override in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                for arguments in first:
                    if arguments[0] == "remove":  # a folder that tools before it did not write
                        shutil.rmtree(os.path.join(self.webroot, arguments[1]))
                    else:
                        self.published("publish-launcher", arguments)
                self.assert_refused("publish-launcher", refused, words)
                self.published("publish-launcher", [override] + refused)

    def test_a_versioned_jar_is_never_rewritten_not_even_with_force_version(self):
        signed = ["--sign-key", key("release-a.pem")]
        self.published("publish-launcher", signed + [self.jar, "1.0.1", self.webroot])
        self.assert_refused("publish-launcher", signed + ["--force-version", self.other_jar, "1.0.1", self.webroot],
                            ["releases/kelvralauncher_1.0.1.jar holds another jar of version 1.0.1",
                             "never rewritten", "as a newer version"])

    def test_what_the_override_publishes(self):
        self.published("publish-launcher", ["--sign-key", key("release-a.pem"), self.jar, "1.0.1", self.webroot])
        self.published("publish-launcher", ["--force-version", self.other_jar, "1.0.0", self.webroot, "--unsigned"])
        manifest = self.manifest()
        self.assertEqual(manifest["version"], "1.0.0")
        self.assertNotIn("signature", manifest)
        with open(self.other_jar, "rb") as jar:
            self.assertEqual(manifest["sha256"], hashlib.sha256(jar.read()).hexdigest())

        before = time.time()
        self.published("publish-launcher", ["--force-expiry", "--expires-in", "0", self.other_jar, "1.0.0",
                                            self.webroot])
        self.assertGreaterEqual(self.manifest()["expires"], int(before))
        self.assertLessEqual(self.manifest()["expires"], time.time())

    def test_a_version_is_three_numbers_without_leading_zeros(self):
        self.published("publish-launcher", [self.jar, "1.0.3", self.webroot])
        for version in ["1.0.4-beta", "1.0.4.1", "1.0", "1", "01.0.4", "1.00.4", "1.0.04", "-1.0.4", "+1.0.4",
                        "1.0.4.", "v1.0.4", "1..4", "", "1.0.4 ", "2147483648.0.0"]:
            with self.subTest(version):
                words = ["its numbers go up to"] if version == "2147483648.0.0" else \
                    ["1.0.4-beta and 1.0.4 are one version", "leading number"]
                self.assert_refused("publish-launcher", ["--", self.other_jar, version, self.webroot], words)
                self.assert_refused("publish-launcher", ["--force-version", "--", self.other_jar, version,
                                                         self.webroot], words)

    def test_what_is_not_refused(self):
        steps = [
            ("the first release", ["--expires-in", "1", self.jar, "1.0.0"], "1.0.0"),
            ("the same release again", [self.jar, "1.0.0"], "1.0.0"),
            ("a newer version by its last number", [self.other_jar, "1.0.1"], "1.0.1"),
            ("a newer version compared as numbers", [self.jar, "1.0.10"], "1.0.10"),
            ("the largest version", [self.jar, "2147483647.0.0"], "2147483647.0.0"),
        ]
        for what, arguments, version in steps:
            with self.subTest(what):
                self.published("publish-launcher", ["--sign-key", key("release-a.pem")] + arguments + [self.webroot])
                self.assertEqual(self.manifest()["version"], version)
                self.assertTrue(signed_by(self.manifest(), LAUNCHER_RELEASE, key("release-a-public.pem")))


class Refresh(Publishing):
    """--refresh signs again only what installs could take: a manifest that
    verifies and names the published jar's digest and size."""

    def publish(self, *options):
        self.published("publish-launcher", list(options) + [self.jar, "1.4.2", self.webroot])

    def refresh(self, *options):
        return ["--refresh", self.webroot] + list(options)

    def test_refuses_a_manifest_that_does_not_verify_or_does_not_name_the_published_jar(self):
        def replace_jar():
            shutil.copyfile(self.other_jar, os.path.join(self.webroot, "launcher", "latest.jar"))

        def remove_jar():
            os.remove(os.path.join(self.webroot, "launcher", "latest.jar"))

        def change_manifest():
            manifest = self.manifest()
            manifest["rollout"] = 10
            with open(os.path.join(self.webroot, "launcher", "latest.json"), "w") as out:
                json.dump(manifest, out)
        signed_a = ["--sign-key", key("release-a.pem")]
        signed_b = ["--sign-key", key("release-b.pem")]
        release_keys = ["--release-keys", key("release-keys.pem")]
        cases = [
            # (what, how the release is published, what happens to it then, the refresh, what the line names)
            ("another key's signature", ["--sign-key", key("other.pem")], None, signed_a,
             ["does not verify with the signing key", "--release-keys"]),
            ("another key's signature, against the release keys", ["--sign-key", key("other.pem")], None,
             signed_a + release_keys, ["does not verify with any key of --release-keys"]),
            ("a rotated key without the release keys", signed_a, None, signed_b,
             ["does not verify with the signing key", "--release-keys"]),
            ("a member changed after signing", signed_a, change_manifest, signed_a + release_keys,
             ["does not verify"]),
            ("another jar in place of the signed one", signed_a, replace_jar, signed_a,
             ["latest.jar has sha256", "publish the release anew"]),
            ("another jar in place of an unsigned one's", [], replace_jar, signed_a,
             ["latest.jar has sha256", "publish the release anew"]),
            ("no jar", signed_a, remove_jar, signed_a + release_keys, ["latest.jar"]),
        ]
        for what, publishing, then, refresh, words in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                self.publish(*publishing)
                if then:
                    then()
                self.assert_refused("publish-launcher", self.refresh(*refresh), words)

    def test_a_key_rotation_refreshes_with_the_release_keys(self):
        self.publish("--sign-key", key("release-a.pem"), "--serial", "7")
        result = self.published("publish-launcher", self.refresh("--sign-key", key("release-b.pem"),
                                                                 "--release-keys", key("release-keys.pem")))
        self.assertIn(b"serial 8", result.stdout)
        manifest = self.manifest()
        self.assertEqual(manifest["serial"], 8)
        self.assertTrue(signed_by(manifest, LAUNCHER_RELEASE, key("release-b-public.pem")))
        self.assertFalse(signed_by(manifest, LAUNCHER_RELEASE, key("release-a-public.pem")))

    def test_an_unsigned_manifest_of_the_published_jar_is_signed(self):
        self.publish()
        self.published("publish-launcher", self.refresh("--sign-key", key("release-a.pem")))
        self.assertTrue(signed_by(self.manifest(), LAUNCHER_RELEASE, key("release-a-public.pem")))


class NewSignatures(Publishing):
    """A signature that installs would refuse is never written: with
    --release-keys, one of them must verify it; without, over a signed
    manifest, the signing key must have signed that one too, or be the key
    --new-key names."""

    def test_each_refusal_writes_nothing_and_what_publishes_it(self):
        a, b, other = (["--sign-key", key(name)] for name in ("release-a.pem", "release-b.pem", "other.pem"))
        release_keys = ["--release-keys", key("release-keys.pem")]
        launcher = [self.jar, "1.0.1", self.webroot]
        program = ["--platform", "linux", "--force-program-version", "/bin/true", "1.0.1", self.webroot]
        first = {"publish-launcher": [self.jar, "1.0.0", self.webroot],
                 "publish-bootstrapper": program[:3] + ["/bin/true", "1.0.0", self.webroot]}
        refresh = ["--refresh", self.webroot]
        not_theirs = ["does not verify with any key of --release-keys"]
        not_published = ["(sha256 ", "did not sign the published manifest", "--release-keys", "--new-key"]
        cases = [
            # (what, the tool, the key of the release published first, the refused arguments, what the line
            # names, the arguments that publish it instead)
            ("a key not among --release-keys", "publish-launcher", None, other + release_keys + launcher,
             not_theirs, b + release_keys + launcher),
            ("a key not among them, over a signed release", "publish-launcher", a, other + release_keys + launcher,
             not_theirs, b + release_keys + launcher),
            ("a refresh by a key not among them", "publish-launcher", a, other + release_keys + refresh,
             not_theirs, b + release_keys + refresh),
            ("another key over a signed release", "publish-launcher", a, other + launcher, not_published,
             other + ["--new-key", key("other-public.pem")] + launcher),
            ("--new-key naming another key", "publish-launcher", a,
             other + ["--new-key", key("release-b-public.pem")] + launcher,
             ["did not sign the published manifest", "--new-key", "names another key (sha256 "],
             other + ["--new-key", self.path("keys-b-and-other.pem")] + launcher),
            ("a program's key not among --release-keys", "publish-bootstrapper", None,
             other + release_keys + program, not_theirs, a + release_keys + program),
            ("another key over a signed program release", "publish-bootstrapper", a, other + program,
             not_published, other + ["--new-key", key("other-public.pem")] + program),
            ("a refresh of a program release by a key not among them", "publish-bootstrapper", a,
             other + release_keys + ["--platform", "linux"] + refresh, not_theirs,
             b + release_keys + ["--platform", "linux"] + refresh),
        ]
        with open(key("release-b-public.pem"), "rb") as first_key, open(key("other-public.pem"), "rb") as second:
            self.write("keys-b-and-other.pem", first_key.read() + second.read())
        for what, tool, published_key, refused, words, instead in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                if published_key:
                    self.published(tool, published_key + first[tool])
                self.assert_refused(tool, refused, words)
                self.published(tool, instead)

    def test_new_key_goes_with_a_new_release_only(self):
        self.published("publish-launcher", ["--sign-key", key("release-a.pem"), self.jar, "1.0.0", self.webroot])
        result = self.run_tool("publish-launcher", ["--refresh", self.webroot, "--sign-key", key("release-b.pem"),
                                                    "--new-key", key("release-b-public.pem")])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--refresh takes no --new-key", result.stderr)


class Releases(Publishing):
    """Each release's jar at its versioned path, never rewritten, and
    previous.json: the newest release that reached 100 % of installs and is
    older than the current one, signed under its own first line."""

    def previous(self):
        path = os.path.join(self.webroot, "launcher", "previous.json")
        return self.manifest("previous.json") if os.path.exists(path) else None

    def test_the_previous_release_is_the_newest_older_one_that_reached_every_install(self):
        jars = {version: make_jar(self.path("launcher-%s.jar" % version), "release " + version)
                for version in ("1.0.0", "1.1.0", "1.2.0", "1.3.0", "1.2.5")}
        signed = ["--sign-key", key("release-a.pem"), "--host", "updates.example.com:8443"]
        steps = [
            # (what, the arguments, the version previous.json names, or None when there is none)
            ("the first release", [jars["1.0.0"], "1.0.0"], None),
            ("a staged release over one at 100 %", ["--rollout", "10", jars["1.1.0"], "1.1.0"], "1.0.0"),
            ("a staged release over one never at 100 %", ["--rollout", "10", jars["1.2.0"], "1.2.0"], "1.0.0"),
            ("its rollout raised to 100 %", ["--refresh", self.webroot, "--rollout", "100"], "1.0.0"),
            ("a release over one at 100 %", [jars["1.3.0"], "1.3.0"], "1.2.0"),
            ("the same release again, halted", ["--rollout", "0", jars["1.3.0"], "1.3.0"], "1.2.0"),
            ("a newer release over a halted one", [jars["1.2.5"], "1.3.1"], "1.2.0"),
            ("back to an older version than the previous one", ["--force-version", jars["1.1.0"], "1.1.0"], None),
        ]
        serial = 0
        for what, arguments, previous in steps:
            with self.subTest(what):
                refresh = arguments[0] == "--refresh"
                self.published("publish-launcher", signed + arguments + ([] if refresh else [self.webroot]))
                manifest = self.previous()
                if previous is None:
                    self.assertIsNone(manifest)
                    continue
                serial += 1
                latest = self.manifest()
                with open(jars[previous], "rb") as jar:
                    content = jar.read()
                self.assertEqual({name: manifest[name] for name in ("version", "sha256", "size", "java", "url",
                                                                    "serial")},
                                 {"version": previous, "sha256": hashlib.sha256(content).hexdigest(),
                                  "size": len(content), "java": 21, "serial": serial,
                                  "url": "https://updates.example.com:8443/launcher/releases/kelvralauncher_%s.jar"
                                         % previous})
                self.assertNotIn("rollout", manifest)
                self.assertEqual(manifest["expires"], latest["expires"])
                self.assertTrue(signed_by(manifest, PREVIOUS_RELEASE, key("release-a-public.pem")))
                self.assertFalse(signed_by(manifest, LAUNCHER_RELEASE, key("release-a-public.pem")))
                self.assertFalse(signed_by(latest, PREVIOUS_RELEASE, key("release-a-public.pem")))
        releases = {name: content for name, content in snapshot(self.webroot).items()
                    if name.startswith("launcher/releases/")}
        expected = {}
        for version in ("1.0.0", "1.1.0", "1.2.0", "1.3.0", "1.3.1"):
            with open(jars["1.2.5" if version == "1.3.1" else version], "rb") as jar:
                expected["launcher/releases/kelvralauncher_%s.jar" % version] = jar.read()
        self.assertEqual(releases, expected)

    def test_over_a_web_root_of_older_tools_the_replaced_jar_is_kept(self):
        self.published("publish-launcher", [self.jar, "1.0.0", self.webroot])
        shutil.rmtree(os.path.join(self.webroot, "launcher", "releases"))
        self.published("publish-launcher", [self.other_jar, "1.1.0", self.webroot])
        files = snapshot(self.webroot)
        with open(self.jar, "rb") as first, open(self.other_jar, "rb") as second:
            self.assertEqual(files["launcher/releases/kelvralauncher_1.0.0.jar"], first.read())
            self.assertEqual(files["launcher/releases/kelvralauncher_1.1.0.jar"], second.read())
        self.assertEqual(self.previous()["version"], "1.0.0")

    def test_a_refresh_signs_previous_json_again_only_when_it_names_its_jar(self):
        signed = ["--sign-key", key("release-a.pem")]
        self.published("publish-launcher", signed + [self.jar, "1.0.0", self.webroot])
        self.published("publish-launcher", signed + ["--rollout", "5", self.other_jar, "1.1.0", self.webroot])
        before = self.previous()
        said = self.published("publish-launcher", signed + ["--refresh", self.webroot, "--expires-in", "30"])
        self.assertIn(b"previous release 1.0.0", said.stdout)
        after = self.previous()
        self.assertEqual(after["serial"], before["serial"] + 1)
        self.assertEqual(self.manifest()["rollout"], 5)
        self.assertLess(after["expires"], before["expires"])
        self.assertTrue(signed_by(after, PREVIOUS_RELEASE, key("release-a-public.pem")))
        shutil.copyfile(self.other_jar, os.path.join(self.webroot, "launcher", "releases", "kelvralauncher_1.0.0.jar"))
        self.assert_refused("publish-launcher", signed + ["--refresh", self.webroot],
                            ["releases/kelvralauncher_1.0.0.jar has sha256", "publish the release anew"])


class LiveServer:
    """An update host of the tests' own on loopback, with the test
    authority's localhost certificate: it answers each path with what
    answers names, (status, body), or "hang" (nothing for longer than the
    tools wait); 404 for any other path. It notes the paths asked for."""

    HANG_SECONDS = 7

    def __init__(self, pki):
        self.answers = {}
        self.asked = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.asked.append(self.path)
                answer = server.answers.get(self.path, (404, b"not found"))
                if answer == "hang":
                    time.sleep(LiveServer.HANG_SECONDS)
                    return
                self.send_response(answer[0])
                self.send_header("Content-Length", str(len(answer[1])))
                self.end_headers()
                self.wfile.write(answer[1])

            def log_message(self, *arguments):
                pass
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class LiveHost(Publishing):
    """With --host on the command line, the tools read what users get now
    from that host first, and refuse a web root behind it (a lower serial or
    an older version) unless --force-serial; a host that cannot be read is
    one line on standard error and stops nothing, and a 404 is a first
    release."""

    def setUp(self):
        super().setUp()
        pki = os.environ.get("KELVRA_TEST_PKI_DIR")
        self.assertTrue(pki, "KELVRA_TEST_PKI_DIR names no test authority")
        self.server = LiveServer(pki)
        self.addCleanup(self.server.stop)
        self.host = "localhost:%d" % self.server.port
        self.live = ["--host", self.host, "--ca-file", os.path.join(pki, "ca.pem")]
        self.signed = ["--sign-key", key("release-a.pem")]
        self.program = ["--platform", "linux", "--force-program-version", "/bin/true"]
        self.empty_log = self.write("access.log", b"")

    def serve(self, name, serial, version):
        self.server.answers["/launcher/" + name] = (200, json.dumps({"version": version, "serial": serial}).encode())

    def test_a_web_root_behind_what_users_get_is_refused_and_force_serial_writes_it(self):
        halt = ["--halt-above", "5", "--webroot", self.webroot] + self.signed
        cases = [
            # (what, the tool, what the web root holds first (arguments of its publish, or none), the
            # manifest served with serial 11 of version 1.2.0, the refused arguments)
            ("a fresh web root", "publish-launcher", None, "latest.json",
             self.signed + self.live + [self.jar, "1.3.0", self.webroot]),
            ("a lower serial", "publish-launcher", ["--serial", "10", self.jar, "1.2.0"], "latest.json",
             self.signed + self.live + [self.other_jar, "1.3.0", self.webroot]),
            ("an older version", "publish-launcher", ["--serial", "12", self.jar, "1.1.0"], "latest.json",
             self.signed + self.live + [self.other_jar, "1.3.0", self.webroot]),
            ("a refresh of a lower serial", "publish-launcher", [self.jar, "1.2.0"], "latest.json",
             self.signed + self.live + ["--refresh", self.webroot]),
            ("a fresh web root of the program", "publish-bootstrapper", None, "bootstrapper-linux.json",
             self.signed + self.live + self.program + ["1.3.0", self.webroot]),
            ("a halt of a lower serial", "release-health", [self.jar, "1.2.0"], "latest.json",
             halt + self.live + [self.empty_log]),
        ]
        for what, tool, first, served, refused in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                os.makedirs(self.webroot)
                if first:
                    self.published("publish-launcher", self.signed + first + [self.webroot])
                self.server.answers.clear()
                self.serve(served, 11, "1.2.0")
                self.assert_refused(tool, refused, ["users get serial 11 of version 1.2.0 from https://%s/launcher/%s"
                                                    % (self.host, served), "--force-serial"])
                self.assertEqual(self.server.asked[-1], "/launcher/" + served)
                self.published(tool, ["--force-serial"] + refused)

    def test_what_is_not_refused(self):
        refused_port = socket_port()
        cases = [
            # (what, what the host serves at latest.json, the options naming the host, the line on
            # standard error, or "" for none)
            ("a web root level with what users get", (200, b'{"version": "1.2.0", "serial": 11}'), self.live, ""),
            ("a first release: 404", (404, b"not found"), self.live, ""),
            ("a page that is no manifest", (200, b"<html>Sign in</html>"), self.live, "does not read as a manifest"),
            ("a host whose certificate the system does not trust", (200, b'{"version": "1.9.0", "serial": 99}'),
             ["--host", self.host], "cannot read what users get now"),
            ("a host that cannot be reached", None, ["--host", "localhost:%d" % refused_port],
             "cannot read what users get now"),
            ("a host that does not answer within 5 s", "hang", self.live, "no answer within 5 s"),
            ("the built-in host, not given", (200, b'{"version": "1.9.0", "serial": 99}'), [], ""),
        ]
        for what, answer, options, warning in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                self.published("publish-launcher", self.signed + ["--serial", "11", self.jar, "1.2.0", self.webroot])
                self.server.answers.clear()
                del self.server.asked[:]
                if answer:
                    self.server.answers["/launcher/latest.json"] = answer
                result = self.published("publish-launcher", self.signed + options + [self.other_jar, "1.3.0",
                                                                                     self.webroot])
                said = result.stderr.decode()
                self.assertEqual(self.manifest()["version"], "1.3.0")
                if not options:
                    self.assertEqual(self.server.asked, [], "the built-in host was asked")
                if not warning:
                    self.assertEqual(said, "")
                    continue
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertTrue(said.startswith("publish-launcher: ") and warning in said, said)


def socket_port():
    """A loopback port that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PassPhrases(Publishing):
    """An encrypted key, made and opened as the documentation says, without a terminal."""

    def setUp(self):
        super().setUp()
        self.phrase = self.write("phrase.txt", b"correct horse battery\nsecond line\n")
        self.wrong = self.write("wrong.txt", b"correct horse\n")
        self.key = self.path("release.pem")
        self.public = self.path("release-public.pem")
        for command in (["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-aes256",
                         "-pass", "file:" + self.phrase, "-out", self.key],
                        ["openssl", "pkey", "-in", self.key, "-passin", "file:" + self.phrase, "-pubout",
                         "-out", self.public]):
            made = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, start_new_session=True)
            self.assertEqual(made.returncode, 0, made.stderr.decode())
        with open(self.key, "rb") as made:
            self.assertIn(b"ENCRYPTED", made.read())

    def test_the_pass_phrase_comes_from_a_file_or_a_variable_that_no_child_inherits(self):
        # An openssl first on the search path that notes the environment of each of its runs.
        runs = self.path("openssl-runs.txt")
        bin_folder = self.path("bin")
        os.mkdir(bin_folder)
        with open(os.path.join(bin_folder, "openssl"), "w") as wrapper:
            wrapper.write('#!/bin/sh\nenv >> "%s"\necho "-- an openssl run" >> "%s"\nexec /usr/bin/openssl "$@"\n'
                          % (runs, runs))
        os.chmod(os.path.join(bin_folder, "openssl"), 0o755)
        search_path = {"PATH": bin_folder + ":" + TOOL_ENVIRONMENT["PATH"]}
        ways = [
            ("--password-file", ["--password-file", self.phrase], {}),
            ("--password-env", ["--password-env", "RELEASE_PHRASE"], {"RELEASE_PHRASE": "correct horse battery"}),
        ]
        for tool in ("publish-launcher", "publish-bootstrapper"):
            for what, options, environment in ways:
                with self.subTest(tool + " " + what):
                    shutil.rmtree(self.webroot, ignore_errors=True)
                    if tool == "publish-launcher":
                        arguments, manifest, kind = [self.jar, "1.0.0"], "latest.json", LAUNCHER_RELEASE
                    else:
                        arguments = ["--platform", "linux", "--force-program-version", "/bin/true", "1.0.0"]
                        manifest, kind = "bootstrapper-linux.json", "kelvra-bootstrapper-linux-release-2"
                    environment = dict(environment, **search_path)
                    self.published(tool, ["--sign-key", self.key] + options + arguments + [self.webroot],
                                   environment)
                    self.assertTrue(signed_by(self.manifest(manifest), kind, self.public))
                    refreshed = self.published(tool, ["--sign-key", self.key, "--refresh", self.webroot]
                                               + options + arguments[:-2], environment)
                    self.assertIn(b"serial 2", refreshed.stdout)
                    self.assertTrue(signed_by(self.manifest(manifest), kind, self.public))
                    with open(runs) as noted:
                        environments = noted.read()
                    os.remove(runs)
                    self.assertGreater(environments.count("-- an openssl run"), 1)
                    self.assertNotIn("RELEASE_PHRASE", environments)
                    self.assertNotIn("correct horse", environments)

    def test_the_program_asked_its_version_gets_no_pass_phrase(self):
        # The fake program answers --version with its variable KELVRA_FAKE_VERSION. With the pass
        # phrase of a key in that variable, it would have said the version published.
        fake = os.environ.get("KELVRA_FAKE_PROGRAM")
        self.assertTrue(fake, "KELVRA_FAKE_PROGRAM names no program")
        phrase = self.write("version-phrase.txt", b"1.0.1\n")
        made = subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                               "-aes256", "-pass", "file:" + phrase, "-out", self.path("version.pem")],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        arguments = ["--platform", "linux", "--sign-key", self.path("version.pem"), fake, "1.0.1", self.webroot]
        environment = {"KELVRA_FAKE_VERSION": "1.0.1"}
        self.assert_refused("publish-bootstrapper", ["--password-env", "KELVRA_FAKE_VERSION"] + arguments,
                            ["--version ended with status 1"], environment)
        self.published("publish-bootstrapper", ["--password-file", phrase] + arguments, environment)

    def test_a_wrong_pass_phrase_is_told_apart_from_what_is_no_key(self):
        self.published("publish-launcher", ["--sign-key", key("release-a.pem"), self.jar, "1.0.0", self.webroot])
        not_a_key = self.write("not-a-key.pem", b"-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n"
                                                b"-----END PRIVATE KEY-----\n")
        cases = [
            ("a wrong pass phrase", self.key, ["--password-file", self.wrong], {}, ["wrong pass phrase"]),
            ("a wrong pass phrase in a variable", self.key, ["--password-env", "PHRASE"], {"PHRASE": "nope"},
             ["wrong pass phrase"]),
            ("no pass phrase and no terminal", self.key, [], {}, ["is encrypted", "--password-file",
                                                                  "--password-env"]),
            ("no key", not_a_key, ["--password-file", self.phrase], {}, ["not a private key"]),
            ("a public key", self.public, ["--password-file", self.phrase], {}, ["not a private key"]),
            ("an unset variable", self.key, ["--password-env", "NO_SUCH_PHRASE"], {}, ["is not set"]),
            ("a variable's name that is none", self.key, ["--password-env", "1-2"], {}, ["not a variable name"]),
            ("an unreadable file", self.key, ["--password-file", self.path("missing.txt")], {},
             ["--password-file", "missing.txt"]),
        ]
        for what, signing_key, options, environment, words in cases:
            with self.subTest(what):
                line = self.assert_refused("publish-launcher", ["--sign-key", signing_key] + options
                                           + [self.other_jar, "1.0.1", self.webroot], words, environment)
                self.assertNotIn("correct horse", line)
        with self.subTest("a pass phrase without a key"):
            self.assert_refused("publish-launcher", ["--password-file", self.phrase, "--unsigned", self.jar, "1.0.1",
                                                     self.webroot], ["without --sign-key"])


class BootstrapperRefusals(Publishing):
    """publish-bootstrapper: a program that does not say it is the version
    published, besides the refusals both tools share."""

    def setUp(self):
        super().setUp()
        fake = os.environ.get("KELVRA_FAKE_PROGRAM")
        self.assertTrue(fake, "KELVRA_FAKE_PROGRAM names no program")
        self.program = self.path("kelvra-launcher")
        shutil.copy(fake, self.program)
        self.signed = ["--platform", "linux", "--sign-key", key("release-a.pem")]

    def publish_arguments(self, version, *options, program=None):
        return self.signed + list(options) + [program or self.program, version, self.webroot]

    def test_a_linux_program_must_say_it_is_the_version_published(self):
        self.published("publish-bootstrapper", self.publish_arguments("1.0.1"), {"KELVRA_FAKE_VERSION": "1.0.1"})
        manifest = self.manifest("bootstrapper-linux.json")
        self.assertEqual(manifest["version"], "1.0.1")
        self.assertTrue(signed_by(manifest, "kelvra-bootstrapper-linux-release-2", key("release-a-public.pem")))

        cases = [
            ("another version", {"KELVRA_FAKE_VERSION": "1.0.3"}, ["is version 1.0.3, not 1.0.2"]),
            ("the version with more after it", {"KELVRA_FAKE_VERSION": "1.0.2-beta"}, ["not 1.0.2"]),
            ("the version and another line", {"KELVRA_FAKE_VERSION": "1.0.2\nbuilt today"},
             ["is version '1.0.2\\nbuilt today', not 1.0.2"]),
            ("no answer but status 1", {}, ["--version ended with status 1"]),
        ]
        for what, environment, words in cases:
            with self.subTest(what):
                self.assert_refused("publish-bootstrapper", self.publish_arguments("1.0.2"),
                                    words + ["--force-program-version"], environment)
                self.published("publish-bootstrapper", self.publish_arguments("1.0.2", "--force-program-version"),
                               environment)
                shutil.rmtree(self.webroot)
                self.published("publish-bootstrapper", self.publish_arguments("1.0.1"),
                               {"KELVRA_FAKE_VERSION": "1.0.1"})

    def test_versions_and_expiry_as_for_the_launcher(self):
        other = self.path("other-program")
        with open(self.program, "rb") as program, open(other, "wb") as out:
            out.write(program.read() + b"\0")
        os.chmod(other, 0o755)
        environment = {"KELVRA_FAKE_VERSION": "1.0.1"}
        cases = [
            ("an older version", self.publish_arguments("1.0.0", "--force-program-version"), ["--force-version"],
             "--force-version"),
            ("the published version with another program", self.publish_arguments("1.0.1", program=other),
             ["another file", "--force-version"], "--force-version"),
            ("an expiry under one day", self.publish_arguments("1.0.1", "--expires-in", "0"), ["--force-expiry"],
             "--force-expiry"),
            ("a suffix", self.publish_arguments("1.0.2-beta", "--force-program-version"),
             ["1.0.4-beta and 1.0.4 are one version"], None),
            ("a number past 65535", self.publish_arguments("65536.0.0", "--force-program-version"),
             ["its numbers go up to 65535"], None),
        ]
        for what, arguments, words, override in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                self.published("publish-bootstrapper", self.publish_arguments("1.0.1"), environment)
                self.assert_refused("publish-bootstrapper", arguments, words, environment)
                if override:
                    self.published("publish-bootstrapper", [override] + arguments, environment)

    def test_a_refresh_checks_the_published_program(self):
        self.published("publish-bootstrapper", self.publish_arguments("1.0.1"), {"KELVRA_FAKE_VERSION": "1.0.1"})
        with open(os.path.join(self.webroot, "launcher", "kelvra-launcher"), "ab") as program:
            program.write(b"\0")
        self.assert_refused("publish-bootstrapper", self.signed + ["--refresh", self.webroot],
                            ["kelvra-launcher has sha256", "publish the release anew"])

    def test_a_windows_program_without_a_version_resource_is_refused(self):
        # The headers of a 64-bit Windows program, and nothing else.
        program = bytearray(512)
        program[0:2] = b"MZ"
        program[0x3C:0x40] = (0x80).to_bytes(4, "little")
        program[0x80:0x84] = b"PE\0\0"
        program[0x84:0x86] = (0x8664).to_bytes(2, "little")
        program[0x96:0x98] = (0x0022).to_bytes(2, "little")
        exe = self.write("KelvraLauncher.exe", bytes(program))
        arguments = ["--platform", "windows", "--unsigned-exe", "--sign-key", key("release-a.pem"), exe, "1.0.1",
                     self.webroot]
        self.assert_refused("publish-bootstrapper", arguments, ["KelvraLauncher.exe", "--force-program-version"])
        self.published("publish-bootstrapper", ["--force-program-version"] + arguments)

    def test_a_windows_program_says_its_version_in_its_version_resource(self):
        exe = os.environ.get("KELVRA_WINDOWS_PROGRAM")
        if not exe:
            self.skipTest("no Windows build given (KELVRA_WINDOWS_PROGRAM)")
        arguments = ["--platform", "windows", "--unsigned-exe", "--sign-key", key("release-a.pem"), exe]
        self.assert_refused("publish-bootstrapper", arguments + ["1.0.2", self.webroot],
                            ["is version 1.0.1, not 1.0.2", "--force-program-version"])
        self.published("publish-bootstrapper", arguments + ["1.0.1", self.webroot])
        self.assertEqual(self.manifest("bootstrapper-windows.json")["version"], "1.0.1")

    def test_a_windows_program_needs_an_authenticode_signature(self):
        exe = os.environ.get("KELVRA_WINDOWS_PROGRAM")
        if not exe:
            self.skipTest("no Windows build given (KELVRA_WINDOWS_PROGRAM)")
        signed = self.path("KelvraLauncher.exe")
        authority = self.path("signing")
        made = subprocess.run([sys.executable, MAKE_PKI, "--signing", authority], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        self.published("sign-exe", ["--cert", os.path.join(authority, "signer.pem"), "--key",
                                    os.path.join(authority, "signer.key"), "--output", signed, exe])
        arguments = ["--platform", "windows", "--sign-key", key("release-a.pem")]
        cases = [
            # (what, the program, the refusal's words or None when it is published)
            ("a program without a signature", exe, ["has no Authenticode signature", "tools/sign-exe",
                                                    "--unsigned-exe"]),
            ("the same program signed", signed, None),
        ]
        for what, program, words in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                if words:
                    self.assert_refused("publish-bootstrapper", arguments + [program, "1.0.1", self.webroot], words)
                    program_arguments = ["--unsigned-exe", program]
                else:
                    program_arguments = [program]
                self.published("publish-bootstrapper", arguments + program_arguments + ["1.0.1", self.webroot])
                with open(os.path.join(self.webroot, "launcher", "KelvraLauncher.exe"), "rb") as published, \
                        open(program, "rb") as source:
                    self.assertTrue(published.read() == source.read())


class VersionAnswer(unittest.TestCase):
    """The limits on a program's answer to --version: it is read up to a
    limit, and a program that does not end in time is ended."""

    tool = load_tool("publish-bootstrapper")

    def test_an_answer_within_the_limits(self):
        self.assertEqual(self.tool.answer(["/bin/sh", "-c", "printf 1.0.1; exit 3"], 10, 5), (3, b"1.0.1"))

    def test_an_answer_past_the_limits_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            pid_file = os.path.join(folder, "pid")
            cases = [
                ("endless output", ["/usr/bin/yes"], 10, "printed more than 5 bytes"),
                ("no end", ["/bin/sh", "-c", "echo $$ > %s; exec sleep 60" % pid_file], 1, "did not end its answer within 1 s"),
                ("a child holding the output", ["/bin/sh", "-c", "sleep 60 & echo $! > %s; printf 1.0.1" % pid_file], 1,
                 "did not end its answer within 1 s"),
            ]
            for what, argv, seconds, words in cases:
                with self.subTest(what):
                    with self.assertRaises(self.tool.Refusal) as refused:
                        self.tool.answer(argv, seconds, 5)
                    self.assertIn(words, str(refused.exception))
                    if os.path.exists(pid_file):
                        with open(pid_file) as source:
                            pid = int(source.read())
                        os.remove(pid_file)
                        # Ended with its group: no such process remains (a child of
                        # the shell that is gone is reaped by the namespace's init).
                        for _ in range(100):
                            if not os.path.exists("/proc/%d" % pid) or b"Z" in self.state(pid):
                                break
                            time.sleep(0.05)
                        self.assertTrue(not os.path.exists("/proc/%d" % pid) or b"Z" in self.state(pid), what)

    @staticmethod
    def state(pid):
        try:
            with open("/proc/%d/stat" % pid, "rb") as stat:
                return stat.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            return b""


if __name__ == "__main__":
    unittest.main(verbosity=2)
