"""tools/release-health, run as makers run it: over the sample access log
beside this file (plain, gzip-compressed, on standard input, split over
files), over logs made here of known counts, and against a web root where
tools/publish-launcher published a signed release."""

import base64
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(SOURCE, "tools", "release-health")
PUBLISH = os.path.join(SOURCE, "tools", "publish-launcher")
KEYS = os.path.join(SOURCE, "tests", "support", "keys")
SAMPLE = os.path.join(HERE, "release_health_sample.log")
DAY = 86400

# The sample's reports, one per client address and version, worked out by
# hand from the log. 1.4.2: 4 started, 6 did not (status 1 three times, then
# 2, 143 and 3221225477 once each). 1.4.1: 8 started, 1 did not. The
# intervals are 95 % Wilson intervals (z = 1.96) computed apart from the tool
# with bc: 1.4.2 (6 of 10) 0.312670 to 0.831822; 1.4.1 (1 of 9) 0.019890 to
# 0.435006. Eight lines cannot be read: a line of text, a line cut short, an
# empty line and five malformed reports.
SAMPLE_TABLE = [
    "version  started  did not start  failure rate    95% interval  most common exit statuses",
    "1.4.1          8              1         11.1%   2.0% to 43.5%  1 (1)",
    "1.4.2          4              6         60.0%  31.3% to 83.2%  1 (3), 2 (1), 143 (1)",
]
SAMPLE_UNREADABLE = 8
# The lower bound of 1.4.2's interval, 31.267 %, lies between these.
JUST_BELOW_BOUND = "31.2"
JUST_ABOVE_BOUND = "31.3"
SAMPLE_BAD_REPORTS = 10


def run(arguments, stdin=b""):
    return subprocess.run([TOOL] + arguments, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def lines(result):
    return result.stdout.decode().splitlines()


def log_line(address, target):
    return '%s - - [17/Dec/2024:10:00:00 +0000] "GET %s HTTP/1.1" 204 0 "-" "Kelvra-Bootstrapper"\n' % (
        address, target)


def report_log(version, started, statuses):
    """A log of one version's reports, each from an address of its own."""
    targets = ["/launcher/health/%s/started" % version] * started
    targets += ["/launcher/health/%s/did-not-start?status=%d" % (version, status) for status in statuses]
    return "".join(log_line("203.0.113.%d" % at, target) for at, target in enumerate(targets)).encode()


def snapshot(root):
    """Every file under root with its content and mode."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as content:
                files[os.path.relpath(path, root)] = (content.read(), os.stat(path).st_mode)
    return files


def der_signature(raw):
    """The DER sequence that openssl verifies, of the raw r || s."""
    def integer(number):
        number = number.lstrip(b"\0") or b"\0"
        if number[0] & 0x80:
            number = b"\0" + number
        return b"\x02" + bytes([len(number)]) + number
    body = integer(raw[:32]) + integer(raw[32:])
    return b"\x30" + bytes([len(body)]) + body


def launcher_statement(manifest):
    names = ("version", "sha256", "size", "java", "serial", "expires", "rollout")
    return "kelvra-launcher-release-2\n" + "".join("%s=%s\n" % (name, manifest.get(name, "")) for name in names)


def signature_verifies(signature, statement, public_key, scratch):
    signature_file = os.path.join(scratch, "signature.der")
    with open(signature_file, "wb") as out:
        out.write(der_signature(base64.b64decode(signature)))
    checked = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_key, "-signature", signature_file],
                             input=statement.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return checked.returncode == 0


class Reading(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        with open(SAMPLE, "rb") as sample:
            self.sample = sample.read()

    def write(self, name, content):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def test_plain_gzip_standard_input_and_several_files_give_the_same_table(self):
        plain = self.write("access.log", self.sample)
        compressed = self.write("access.log.1.gz", gzip.compress(self.sample))
        split = self.sample.index(b"\n", len(self.sample) // 2) + 1
        first = self.write("access.log.2", self.sample[:split])
        second = self.write("access.log.3.gz", gzip.compress(self.sample[split:]))
        cases = [
            ("plain", [plain], b""),
            ("gzip", [compressed], b""),
            ("standard input", [], self.sample),
            ("standard input, gzip", [], gzip.compress(self.sample)),
            ("standard input as -", ["-"], self.sample),
            ("a plain file and a gzip one", [first, second], b""),
        ]
        for name, arguments, stdin in cases:
            with self.subTest(name):
                result = run(arguments, stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(lines(result), SAMPLE_TABLE + ["lines that could not be read: %d" % SAMPLE_UNREADABLE])

    def test_an_address_counts_once_per_version_across_files(self):
        compressed = self.write("access.log.1.gz", gzip.compress(self.sample))
        result = run([SAMPLE, compressed])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result), SAMPLE_TABLE + ["lines that could not be read: %d" % (2 * SAMPLE_UNREADABLE)])

    def test_interval_of_known_counts(self):
        # Expected bounds computed with bc from the Wilson formula, z = 1.96; rows compared field by field.
        cases = [
            ("none failed", 20, [], "2.0.0 20 0 0.0% 0.0% to 16.1% -"),
            ("all failed", 0, [1, 1, 2, 2, 3], "2.0.0 0 5 100.0% 56.6% to 100.0% 1 (2), 2 (2), 3 (1)"),
            ("one started", 1, [], "2.0.0 1 0 0.0% 0.0% to 79.3% -"),
            ("one did not", 0, [4294967295], "2.0.0 0 1 100.0% 20.7% to 100.0% 4294967295 (1)"),
            ("2 of 40", 38, [143, 1], "2.0.0 38 2 5.0% 1.4% to 16.5% 1 (1), 143 (1)"),
        ]
        for name, started, statuses, row in cases:
            with self.subTest(name):
                result = run([], report_log("2.0.0", started, statuses))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(lines(result)[1].split(), row.split())
                self.assertEqual(lines(result)[2:], ["lines that could not be read: 0"])

    def test_versions_in_version_order(self):
        log = report_log("1.10.0", 1, []) + report_log("1.9.2", 1, []) + report_log("1.10.0-beta", 1, [])
        result = run([], log)
        self.assertEqual([line.split()[0] for line in lines(result)[1:4]], ["1.9.2", "1.10.0", "1.10.0-beta"])

    def test_a_log_without_reports(self):
        result = run([], b"nothing to read here\n" + log_line("192.0.2.1", "/launcher/latest.json").encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result), ["no health reports in the logs", "lines that could not be read: 1"])

    def test_errors_of_its_own_exit_2(self):
        damaged = self.write("damaged.gz", gzip.compress(self.sample)[:200])
        cases = [
            ("a missing file", [SAMPLE, os.path.join(self.scratch, "missing.log")]),
            ("damaged gzip", [damaged]),
            ("an unknown option", ["--halt", "5", SAMPLE]),
            ("--min-reports not a number", ["--min-reports", "-1", SAMPLE]),
            ("--min-reports 0", ["--min-reports", "0", SAMPLE]),
            ("--halt-above without --webroot", ["--halt-above", "5", SAMPLE]),
            ("--sign-key without --halt-above", ["--sign-key", os.path.join(KEYS, "release-a.pem"), SAMPLE]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                result = run(arguments)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(b"release-health: ", result.stderr)


class Halting(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.webroot = os.path.join(self.scratch, "www")
        self.jar = os.path.join(self.scratch, "launcher.jar")
        with zipfile.ZipFile(self.jar, "w") as jar:
            jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: demo.Main\n")
            jar.writestr("demo/Main.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x41")

    def publish(self, version, *options):
        published = subprocess.run([PUBLISH, "--sign-key", os.path.join(KEYS, "release-a.pem")] + list(options)
                                   + [self.jar, version, self.webroot], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(published.returncode, 0, published.stderr)

    def manifest(self):
        with open(os.path.join(self.webroot, "launcher", "latest.json"), "rb") as manifest:
            return json.loads(manifest.read())

    def halt(self, *options):
        return run(["--webroot", self.webroot, "--sign-key", os.path.join(KEYS, "release-a.pem")] + list(options)
                   + [SAMPLE])

    def test_a_halt_re_signs_the_release_at_rollout_0_and_changes_nothing_else(self):
        self.publish("1.4.2", "--rollout", "5", "--expires-in", "1")
        before = self.manifest()
        jar = snapshot(self.webroot)["launcher/latest.jar"]
        earliest = int(time.time())
        result = self.halt("--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS),
                           "--expires-in", "30")
        latest = int(time.time())
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(lines(result)[:3], SAMPLE_TABLE)
        said = result.stdout.decode()
        self.assertIn("halted version 1.4.2", said)
        self.assertIn("lowered from 5% to 0%", said)
        self.assertIn("publish the last good jar again as a newer version", said)

        after = self.manifest()
        self.assertEqual(after["rollout"], 0)
        self.assertEqual(after["serial"], before["serial"] + 1)
        self.assertTrue(earliest + 30 * DAY <= after["expires"] <= latest + 30 * DAY, after["expires"])
        unchanged = {name: value for name, value in before.items()
                     if name not in ("rollout", "serial", "expires", "signature")}
        self.assertEqual({name: after[name] for name in after if name in unchanged}, unchanged)
        self.assertEqual(set(after), set(before))
        public = os.path.join(KEYS, "release-a-public.pem")
        self.assertTrue(signature_verifies(after["signature"], launcher_statement(after), public, self.scratch))
        self.assertFalse(signature_verifies(before["signature"], launcher_statement(after), public, self.scratch))
        files = snapshot(self.webroot)
        self.assertEqual(sorted(files), ["launcher/latest.jar", "launcher/latest.json"])
        self.assertEqual(files["launcher/latest.jar"], jar)

        # The next run finds it at 0 % and leaves it as it is.
        halted = files
        again = self.halt("--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("already at rollout 0%", again.stdout.decode())
        self.assertEqual(snapshot(self.webroot), halted)

    def test_an_unsigned_release_is_halted_unsigned(self):
        published = subprocess.run([PUBLISH, self.jar, "1.4.2", self.webroot], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assertEqual(published.returncode, 0, published.stderr)
        result = run(["--webroot", self.webroot, "--halt-above", JUST_BELOW_BOUND,
                      "--min-reports", str(SAMPLE_BAD_REPORTS), SAMPLE])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(self.manifest()["rollout"], 0)
        self.assertNotIn("signature", self.manifest())

    def test_nothing_is_written_unless_the_published_release_is_halted(self):
        cases = [
            ("lower bound not above the threshold", "1.4.2", ["--rollout", "5"],
             ["--halt-above", JUST_ABOVE_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS)], "not above 31.3%"),
            ("fewer reports than asked for", "1.4.2", ["--rollout", "5"],
             ["--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS + 1)], "fewer than 11"),
            ("fewer reports than the default", "1.4.2", [], ["--halt-above", "0"], "fewer than 20"),
            ("already at 0%", "1.4.2", ["--rollout", "0"],
             ["--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS)], "already at rollout 0%"),
            # 1.4.2 would be halted, but another version is published.
            ("another version published", "1.4.1", ["--rollout", "5"],
             ["--halt-above", "10", "--min-reports", "9"], "not above 10%"),
            ("a version without reports", "1.5.0", ["--rollout", "5"],
             ["--halt-above", "0", "--min-reports", "1"], "0 reports"),
        ]
        for name, version, publish_options, options, said in cases:
            with self.subTest(name):
                shutil.rmtree(self.webroot, ignore_errors=True)  # each case publishes its own release
                self.publish(version, *publish_options)
                before = snapshot(self.webroot)
                result = self.halt(*options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(lines(result)[:3], SAMPLE_TABLE)
                self.assertIn(said, result.stdout.decode())
                self.assertEqual(snapshot(self.webroot), before)

    def test_a_halt_that_cannot_be_carried_out_exits_2_and_writes_nothing(self):
        self.publish("1.4.2", "--rollout", "5")
        before = snapshot(self.webroot)
        common = ["--webroot", self.webroot, "--min-reports", str(SAMPLE_BAD_REPORTS)]
        cases = [
            ("a signed release without --sign-key", common + ["--halt-above", JUST_BELOW_BOUND]),
            ("a key that is not P-256", common + ["--halt-above", JUST_BELOW_BOUND, "--sign-key",
                                                  os.path.join(KEYS, "release-a-public.pem")]),
            ("--halt-above not a percentage", common + ["--halt-above", "abc"]),
            ("--halt-above past 100", common + ["--halt-above", "100.5"]),
            ("--expires-in not a number", common + ["--halt-above", JUST_BELOW_BOUND, "--expires-in", "x"]),
            ("no published manifest", ["--webroot", self.scratch, "--halt-above", JUST_BELOW_BOUND]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                result = run(arguments + [SAMPLE])
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(b"release-health: ", result.stderr)
                self.assertEqual(snapshot(self.webroot), before)


if __name__ == "__main__":
    unittest.main()
