"""tools/release-health, run as makers run it: over the sample access log
beside this file (plain, gzip-compressed, on standard input, split over
files), over logs made here of known counts, against a web root where
tools/publish-launcher published a signed release, and against the access
logs of attacks on it (forged and malformed reports)."""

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

# The sample's reports that count, one per client address and version from
# an address that downloaded the jar before it, worked out by hand from the
# log. 1.4.2: 4 started, 6 did not (status 1 three times, then 2, 143 and
# 3221225477 once each). 1.4.1: 8 started, 1 did not. The intervals are 95 %
# Wilson intervals (z = 1.96) computed apart from the tool with bc: 1.4.2 (6
# of 10) 0.312670 to 0.831822; 1.4.1 (1 of 9) 0.019890 to 0.435006.
SAMPLE_TABLE = [
    "version  started  did not start  failure rate    95% interval  most common exit statuses",
    "1.4.1          8              1         11.1%   2.0% to 43.5%  1 (1)",
    "1.4.2          4              6         60.0%  31.3% to 83.2%  1 (3), 2 (1), 143 (1)",
]
# Left out: 1.4.1, one report from an address that fetched only the
# manifest, and an address's second report; 1.4.2, three reports from
# addresses without a download before them (none; a HEAD, a 404 and another
# path; one after the report), five malformed reports (among them a status of
# 5,000 digits) and two second reports. Four lines are skipped: a line of
# text, a line cut short, an empty line and a report that names no version.
SAMPLE_COUNTS = [
    "version  counted  no download  before the release  unreadable  repeated",
    "1.4.1          9            1                   0           0         1",
    "1.4.2         10            3                   0           5         2",
]
SAMPLE_SKIPPED = "lines skipped: 4"
# Every download of the sample is at or after this time.
SAMPLE_START = "2024-12-17T09:59:00Z"
SAMPLE_START_SECONDS = 1734429540
# The lower bound of 1.4.2's interval, 31.267 %, lies between these.
JUST_BELOW_BOUND = "31.2"
JUST_ABOVE_BOUND = "31.3"
SAMPLE_BAD_REPORTS = 10


def run(arguments, stdin=b""):
    return subprocess.run([TOOL] + arguments, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def lines(result):
    return result.stdout.decode().splitlines()


def log_line(address, target, time="17/Dec/2024:10:00:00 +0000", status=204, method="GET"):
    return '%s - - [%s] "%s %s HTTP/1.1" %d 0 "-" "Kelvra-Bootstrapper"\n' % (address, time, method, target, status)


def download(address, time="17/Dec/2024:09:59:30 +0000", status=200, target="/launcher/latest.jar", method="GET"):
    return log_line(address, target, time, status, method)


def report_log(version, started, statuses, downloaded=True, first=0):
    """A log of one version's reports, each from an address of its own that
    downloaded the jar before it (unless not downloaded)."""
    targets = ["/launcher/health/%s/started" % version] * started
    targets += ["/launcher/health/%s/did-not-start?status=%d" % (version, status) for status in statuses]
    addresses = ["2001:db8::%x" % (first + at) for at in range(len(targets))]
    downloads = "".join(download(address) for address in addresses) if downloaded else ""
    return (downloads + "".join(log_line(address, target) for address, target in zip(addresses, targets))).encode()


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
                self.assertEqual(lines(result)[:3], SAMPLE_TABLE)
                self.assertTrue(lines(result)[3].startswith("counted: a report from an address that downloaded the "
                                                            "jar before the report"), lines(result)[3])
                self.assertEqual(lines(result)[4:], SAMPLE_COUNTS + [SAMPLE_SKIPPED])

    def test_an_address_counts_once_per_version_across_files(self):
        compressed = self.write("access.log.1.gz", gzip.compress(self.sample))
        result = run([SAMPLE, compressed])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result)[:3], SAMPLE_TABLE)
        # The copy's reports that counted once are repeated; the others are left out twice.
        self.assertEqual(lines(result)[4:], [
            "version  counted  no download  before the release  unreadable  repeated",
            "1.4.1          9            2                   0           0        11",
            "1.4.2         10            6                   0          10        14",
            "lines skipped: 8",
        ])

    def test_the_release_start_leaves_out_reports_from_earlier_downloads(self):
        # One second after the sample's first download, 192.0.2.2's: its report is left out.
        result = run(["--since", "2024-12-17T09:59:11Z", SAMPLE])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result)[2].split(), "1.4.2 3 6 66.7% 35.4% to 87.9% 1 (3), 2 (1), 143 (1)".split())
        self.assertEqual(lines(result)[3], "counted: a report from an address that downloaded the jar at or after "
                         "2024-12-17T09:59:11Z (the release's start: --since) and before the report, once per address "
                         "and version")
        self.assertEqual(lines(result)[6].split(), "1.4.2 9 3 1 5 2".split())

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
                self.assertEqual(lines(result)[4].split(), ["2.0.0", str(started + len(statuses)), "0", "0", "0", "0"])
                self.assertEqual(lines(result)[5:], ["lines skipped: 0"])

    def test_versions_in_version_order(self):
        log = report_log("1.10.0", 1, []) + report_log("1.9.2", 1, []) + report_log("1.10.0-beta", 1, [])
        result = run([], log)
        self.assertEqual([line.split()[0] for line in lines(result)[1:4]], ["1.9.2", "1.10.0", "1.10.0-beta"])

    def test_a_log_without_reports(self):
        result = run([], b"nothing to read here\n" + log_line("192.0.2.1", "/launcher/latest.json").encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result), ["no health reports in the logs", "lines skipped: 1"])

    def test_a_log_of_reports_that_do_not_count(self):
        result = run([], report_log("2.0.0", 3, [1, 1], downloaded=False))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(lines(result)[0], "no health reports counted")
        self.assertEqual(lines(result)[3].split(), ["2.0.0", "0", "5", "0", "0", "0"])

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
            ("--since not a time", ["--since", "yesterday", SAMPLE]),
            ("--since without its zone", ["--since", "2024-12-17T10:00:00", SAMPLE]),
            ("--since no such day", ["--since", "2024-02-30T10:00:00Z", SAMPLE]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                result = run(arguments)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(b"release-health: ", result.stderr)


class Counting(unittest.TestCase):
    """Which reports count: one from an address that downloaded the jar at
    or after the release's start and before the report. Each case is one
    report of 2.0.0 from 192.0.2.1 at 10:00:30, the log lines before it
    given, with --since 2024-12-17T10:00:00Z; it counts, or is left out for
    the reason named, or its line is skipped."""

    def test_which_reports_count(self):
        report = log_line("192.0.2.1", "/launcher/health/2.0.0/did-not-start?status=1", "17/Dec/2024:10:00:30 +0000")
        at = "17/Dec/2024:10:00:%s +0000"
        cases = [
            ("a download before it", download("192.0.2.1", at % "10"), "counted"),
            ("a download continued (206)", download("192.0.2.1", at % "10", status=206), "counted"),
            ("a download in the absolute form", download("192.0.2.1", at % "10",
                                                         target="https://localhost/launcher/latest.jar"), "counted"),
            ("a download at the release's start", download("192.0.2.1", at % "00"), "counted"),
            ("a download in the report's second", download("192.0.2.1", at % "30"), "counted"),
            ("a download in another zone", download("192.0.2.1", "17/Dec/2024:11:00:10 +0100"), "counted"),
            ("a download of the version's own jar", download(
                "192.0.2.1", at % "10", target="/launcher/releases/kelvralauncher_2.0.0.jar"), "counted"),
            ("another version's own jar", download(
                "192.0.2.1", at % "10", target="/launcher/releases/kelvralauncher_1.9.0.jar"), "no download"),
            ("the version's own jar before the release's start, latest.jar after", download(
                "192.0.2.1", "17/Dec/2024:09:59:59 +0000", target="/launcher/releases/kelvralauncher_2.0.0.jar")
             + download("192.0.2.1", at % "10"), "counted"),
            ("none", "", "no download"),
            ("a download from another address", download("192.0.2.2", at % "10"), "no download"),
            ("a download answered 404", download("192.0.2.1", at % "10", status=404), "no download"),
            ("a download answered 304", download("192.0.2.1", at % "10", status=304), "no download"),
            ("a HEAD", download("192.0.2.1", at % "10", method="HEAD"), "no download"),
            ("the manifest", download("192.0.2.1", at % "10", target="/launcher/latest.json"), "no download"),
            ("a download after it", download("192.0.2.1", at % "31"), "no download"),
            ("a download before the release's start", download("192.0.2.1", "17/Dec/2024:09:59:59 +0000"),
             "before the release"),
            ("a download before the start in another zone", download("192.0.2.1", "17/Dec/2024:10:59:59 +0100"),
             "before the release"),
            # Two reports: an earlier one, then the case's.
            ("a report before the release's start", download("192.0.2.1", at % "10") + log_line(
                "192.0.2.1", "/launcher/health/2.0.0/started", "17/Dec/2024:09:59:59 +0000"),
             "before the release, counted"),
            ("the address's second report", download("192.0.2.1", at % "10") + log_line(
                "192.0.2.1", "/launcher/health/2.0.0/started", at % "20"), "counted, repeated"),
            ("a status of 11 digits", "", "unreadable",
             log_line("192.0.2.1", "/launcher/health/2.0.0/did-not-start?status=10000000000", at % "30")),
            ("a status with a leading zero", "", "unreadable",
             log_line("192.0.2.1", "/launcher/health/2.0.0/did-not-start?status=01", at % "30")),
            ("a status of 5,000 digits", "", "unreadable",
             log_line("192.0.2.1", "/launcher/health/2.0.0/did-not-start?status=" + "7" * 5000, at % "30")),
            ("a size of 20 digits", "", "skipped", report.replace(" 204 0 ", " 204 %s " % ("9" * 20))),
            ("a day past its month", "", "skipped", report.replace("17/Dec", "31/Nov")),
            ("a month that is none", "", "skipped", report.replace("/Dec/", "/Dez/")),
            ("an hour past 23", "", "skipped", report.replace(":10:00:30", ":24:00:30")),
            ("a zone past a day", "", "skipped", report.replace("+0000", "+2400")),
        ]
        columns = ["counted", "no download", "before the release", "unreadable", "repeated"]
        for name, before, expected, *instead in cases:
            with self.subTest(name):
                result = run(["--since", "2024-12-17T10:00:00Z"], (before + (instead or [report])[0]).encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                said = lines(result)
                if expected == "skipped":
                    self.assertEqual(said, ["no health reports in the logs", "lines skipped: 1"])
                    continue
                self.assertEqual(said[-3:], [SAMPLE_COUNTS[0], said[-2], "lines skipped: 0"])
                row = dict(zip(columns, [int(cell) for cell in said[-2].split()[1:]]))
                self.assertEqual(row, {column: int(column in expected.split(", ")) for column in columns}, said)

    def test_logs_in_any_order(self):
        # Rotated logs, named newest first: the download is in the second file.
        with tempfile.TemporaryDirectory() as folder:
            newer, older = os.path.join(folder, "access.log"), os.path.join(folder, "access.log.1")
            with open(newer, "w") as out:
                out.write(log_line("192.0.2.1", "/launcher/health/2.0.0/started", "18/Dec/2024:00:00:05 +0000"))
            with open(older, "w") as out:
                out.write(download("192.0.2.1", "17/Dec/2024:23:59:59 +0000"))
            result = run([newer, older])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(lines(result)[1].split()[:3], ["2.0.0", "1", "0"])


class Attacks(unittest.TestCase):
    """What the public can write into the access log, as reports of the
    published release from addresses of its own: each row an attack that
    worked against the tool that counted every address's first report, and
    what the tool does now. The release is published at 09:00, before every
    download in the logs."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.webroot = os.path.join(scratch.name, "www")
        jar = os.path.join(scratch.name, "launcher.jar")
        with zipfile.ZipFile(jar, "w") as archive:
            archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: demo.Main\n")
            archive.writestr("demo/Main.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x41")
        self.jar = jar

    def test_forged_and_malformed_reports_neither_halt_nor_hide_a_release(self):
        def failed(count):
            return report_log("2.0.0", 0, [1] * count)

        def forged(started, statuses):
            return report_log("2.0.0", started, statuses, downloaded=False, first=0x1000)
        cases = [
            # (what, the rollout published, the log, the exit status, the rollout after)
            ("one request that crashed the tool: a status of 5,000 digits, and 25 real failures", 50,
             failed(25) + log_line("192.0.2.1", "/launcher/health/2.0.0/did-not-start?status=" + "9" * 5000)
             .encode(), 3, 0),
            ("a forced halt: 20 forged failures from 20 addresses", 50, forged(0, [1] * 20), 0, 50),
            ("a hidden failure: 20 real failures and 300 forged starts", 50, failed(20) + forged(300, []), 3, 0),
        ]
        for what, rollout, log, status, after in cases:
            with self.subTest(what):
                shutil.rmtree(self.webroot, ignore_errors=True)
                published = subprocess.run([PUBLISH, "--sign-key", os.path.join(KEYS, "release-a.pem"), "--rollout",
                                            str(rollout), self.jar, "2.0.0", self.webroot],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(published.returncode, 0, published.stderr)
                manifest = os.path.join(self.webroot, "launcher", "latest.json")
                os.utime(manifest, (SAMPLE_START_SECONDS - 3540,) * 2)
                result = run(["--halt-above", "10", "--webroot", self.webroot, "--sign-key",
                              os.path.join(KEYS, "release-a.pem")], log)
                self.assertEqual(result.returncode, status, result.stderr.decode()[-2000:])
                with open(manifest) as source:
                    self.assertEqual(json.load(source)["rollout"], after)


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
        """Publishes the release, as at the sample's start."""
        published = subprocess.run([PUBLISH, "--sign-key", os.path.join(KEYS, "release-a.pem")] + list(options)
                                   + [self.jar, version, self.webroot], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(published.returncode, 0, published.stderr)
        os.utime(os.path.join(self.webroot, "launcher", "latest.json"), (SAMPLE_START_SECONDS,) * 2)

    def manifest(self):
        with open(os.path.join(self.webroot, "launcher", "latest.json"), "rb") as manifest:
            return json.loads(manifest.read())

    def halt(self, *options):
        return run(["--webroot", self.webroot, "--sign-key", os.path.join(KEYS, "release-a.pem")] + list(options)
                   + [SAMPLE])

    def test_a_halt_re_signs_the_release_at_rollout_0_and_changes_nothing_else(self):
        self.publish("1.4.1")
        self.publish("1.4.2", "--rollout", "5", "--expires-in", "1")
        before = self.manifest()
        published = snapshot(self.webroot)
        earliest = int(time.time())
        result = self.halt("--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS),
                           "--expires-in", "30")
        latest = int(time.time())
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(lines(result)[:3], SAMPLE_TABLE)
        said = result.stdout.decode()
        self.assertIn("halted version 1.4.2", said)
        self.assertIn("lowered from 5% to 0%", said)
        self.assertIn("New installs take the previous release, 1.4.1, instead.", said)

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
        self.assertEqual({name: files[name] for name in files if name != "launcher/latest.json"},
                         {name: published[name] for name in published if name != "launcher/latest.json"})

        # The next run, counting from the release's publishing, finds it at 0 % and leaves it as it is.
        halted = files
        again = self.halt("--halt-above", JUST_BELOW_BOUND, "--min-reports", str(SAMPLE_BAD_REPORTS),
                          "--since", SAMPLE_START)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("already at rollout 0%", again.stdout.decode())
        self.assertEqual(snapshot(self.webroot), halted)

    def test_an_unsigned_release_is_halted_unsigned(self):
        published = subprocess.run([PUBLISH, self.jar, "1.4.2", self.webroot], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assertEqual(published.returncode, 0, published.stderr)
        result = run(["--webroot", self.webroot, "--since", SAMPLE_START, "--halt-above", JUST_BELOW_BOUND,
                      "--min-reports", str(SAMPLE_BAD_REPORTS), SAMPLE])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(self.manifest()["rollout"], 0)
        self.assertNotIn("signature", self.manifest())
        # The first release ever: nothing older to send new installs to.
        self.assertIn("No previous release is published", result.stdout.decode())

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

    def test_the_release_starts_when_its_manifest_was_written(self):
        self.publish("1.4.2", "--rollout", "5")
        manifest = os.path.join(self.webroot, "launcher", "latest.json")
        # One second after the sample's first download, 192.0.2.2's: its report is left out.
        os.utime(manifest, (SAMPLE_START_SECONDS + 11,) * 2)
        result = self.halt("--halt-above", "0", "--min-reports", "1")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(lines(result)[3], "counted: a report from an address that downloaded the jar at or after "
                         "2024-12-17T09:59:11Z (the release's start: the time %s was written) and before the report, "
                         "once per address and version" % manifest)
        self.assertEqual(lines(result)[6].split(), "1.4.2 9 3 1 5 2".split())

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
            ("a key that is not among --release-keys", common + ["--halt-above", JUST_BELOW_BOUND, "--sign-key",
                                                                 os.path.join(KEYS, "other.pem"), "--release-keys",
                                                                 os.path.join(KEYS, "release-keys.pem")]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                result = run(arguments + [SAMPLE])
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(b"release-health: ", result.stderr)
                self.assertEqual(snapshot(self.webroot), before)


if __name__ == "__main__":
    unittest.main()
