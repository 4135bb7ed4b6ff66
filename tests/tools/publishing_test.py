"""The publishing tools, tools/publish-launcher and tools/publish-bootstrapper,
run as a maker runs them over a temporary web root: each refusal exits with
status 2 and one line on standard error that names the option overriding it,
and leaves every file of the web root as it was; with that option the same
publish goes through. Also their pass phrases, --refresh's checks of what is
published, and the time and output limits of a program's --version.

The variable KELVRA_FAKE_PROGRAM names the tests' fake runtime, a Linux
program whose --version prints KELVRA_FAKE_VERSION; KELVRA_WINDOWS_PROGRAM,
when set, a Windows build of the program at version 1.0.1.
"""

import base64
import hashlib
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(SOURCE, "tools")
KEYS = os.path.join(SOURCE, "tests", "support", "keys")
# The tools as a maker runs them, with the system's python3 and openssl.
TOOL_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
LAUNCHER_RELEASE = "kelvra-launcher-release-2"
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
        self.assertTrue(line.startswith(tool + ": ") and line.endswith("; nothing published\n"), line)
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
            ("the published version with another jar", [signed + [self.jar, "1.0.1", self.webroot]],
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
                    self.published("publish-launcher", arguments)
                self.assert_refused("publish-launcher", refused, words)
                self.published("publish-launcher", [override] + refused)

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
        arguments = ["--platform", "windows", "--sign-key", key("release-a.pem"), exe, "1.0.1", self.webroot]
        self.assert_refused("publish-bootstrapper", arguments, ["KelvraLauncher.exe", "--force-program-version"])
        self.published("publish-bootstrapper", ["--force-program-version"] + arguments)

    def test_a_windows_program_says_its_version_in_its_version_resource(self):
        exe = os.environ.get("KELVRA_WINDOWS_PROGRAM")
        if not exe:
            self.skipTest("no Windows build given (KELVRA_WINDOWS_PROGRAM)")
        arguments = ["--platform", "windows", "--sign-key", key("release-a.pem"), exe]
        self.assert_refused("publish-bootstrapper", arguments + ["1.0.2", self.webroot],
                            ["is version 1.0.1, not 1.0.2", "--force-program-version"])
        self.published("publish-bootstrapper", arguments + ["1.0.1", self.webroot])
        self.assertEqual(self.manifest("bootstrapper-windows.json")["version"], "1.0.1")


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
