"""The launcher's health reports as the update host's access logs hold them:
reading logs in the combined format of nginx and Apache, plain or
gzip-compressed, counting the reports of each version, and the failure rate's
95 % Wilson interval.

After the watched first start of a jar it just installed, the bootstrapper
sends one GET of /launcher/health/<version>/started or
/launcher/health/<version>/did-not-start?status=<exit status>. The request
line holds its path, or the absolute form https://<host>/launcher/health/...
Anyone can send one, so a client address counts once for a version: its
first report read. A line that is not in the combined format, or a request of
/launcher/health/ that is no report, is counted as unreadable; other requests
are passed over.
"""

import collections
import gzip
import math
import re
import sys
from urllib.parse import unquote

from publishing import VERSION_FIELD, VERSION_FIELDS_READ, Refusal

# host ident user [time] "request" status bytes "referer" "user agent", and
# whatever a host appends to that. A quoted field escapes its quotes (Apache: \").
QUOTED = r'"((?:[^"\\]|\\.)*)"'
COMBINED = re.compile(r'(\S+) \S+ \S+ \[[^\]]*\] %s [0-9]{3} (?:[0-9]+|-) %s %s(?: .*)?' % (QUOTED, QUOTED, QUOTED))
ABSOLUTE_FORM = re.compile(r"https?://[^/]*(/.*)", re.IGNORECASE)
HEALTH_PATH = "/launcher/health/"
REPORT = re.compile(re.escape(HEALTH_PATH) + r"([^/?]+)/(?:started|did-not-start\?status=(0|[1-9][0-9]*))")
# Exit statuses are sent as Windows has them: unsigned 32-bit numbers.
STATUS_MAX = 2**32 - 1
# A version as the program names it in a report (that of the jar's file name):
# 1 to 64 letters, digits and . + - _.
VERSION_TEXT = re.compile(r"[A-Za-z0-9.+_-]{1,64}")
GZIP_MAGIC = b"\x1f\x8b"
STANDARD_INPUT = "-"

# z of a two-sided 95 % interval.
Z_95 = 1.96


class Unreadable(Exception):
    pass


# status is None for a start that went well.
Report = collections.namedtuple("Report", "address version status")


def report_of(line):
    """The report a log line holds, or None for another request; raises
    Unreadable for a line not in the combined format or a malformed report."""
    fields = COMBINED.fullmatch(line)
    if not fields:
        raise Unreadable()
    address, request = fields.group(1), fields.group(2)
    parts = request.split(" ")
    if len(parts) != 3 or parts[0] != "GET":
        return None
    target = parts[1]
    absolute = ABSOLUTE_FORM.fullmatch(target)
    if absolute:
        target = absolute.group(1)
    if not target.startswith(HEALTH_PATH):
        return None
    report = REPORT.fullmatch(target)
    if not report:
        raise Unreadable()
    version = unquote(report.group(1))
    status = report.group(2)
    if not VERSION_TEXT.fullmatch(version) or (status is not None and int(status) > STATUS_MAX):
        raise Unreadable()
    return Report(address, version, None if status is None else int(status))


def log_lines(name):
    """The lines of a log file, or of standard input for "-", either of them
    plain or gzip-compressed, as text."""
    try:
        with (open(sys.stdin.fileno(), "rb", closefd=False) if name == STANDARD_INPUT else open(name, "rb")) as raw:
            stream = gzip.GzipFile(fileobj=raw) if raw.peek(len(GZIP_MAGIC)).startswith(GZIP_MAGIC) else raw
            for line in stream:
                # Logs escape what is not ASCII; Latin-1 reads any byte, so no line fails to decode.
                yield line.decode("latin-1").rstrip("\r\n")
    except (OSError, EOFError) as error:
        raise Refusal("cannot read %s: %s" % ("standard input" if name == STANDARD_INPUT else name, error))


Outcomes = collections.namedtuple("Outcomes", "started failed")


def failures(outcomes):
    return sum(outcomes.failed.values())


def reports(outcomes):
    return outcomes.started + failures(outcomes)


def read_reports(names):
    """The outcomes of each version in the logs (how many started, and a
    Counter of the exit statuses of those that did not), and how many lines
    could not be read."""
    counted = set()
    started = collections.Counter()
    failed = collections.defaultdict(collections.Counter)
    unreadable = 0
    for name in names:
        for line in log_lines(name):
            try:
                report = report_of(line)
            except Unreadable:
                unreadable += 1
                continue
            if report is None or (report.address, report.version) in counted:
                continue
            counted.add((report.address, report.version))
            if report.status is None:
                started[report.version] += 1
            else:
                failed[report.version][report.status] += 1
    versions = set(started) | set(failed)
    return {version: Outcomes(started[version], failed[version]) for version in versions}, unreadable


def wilson_interval(failed, total):
    """The 95 % Wilson score interval of the failure rate, as two fractions."""
    rate = failed / total
    spread = Z_95 * Z_95 / total
    centre = (rate + spread / 2) / (1 + spread)
    half = Z_95 / (1 + spread) * math.sqrt(rate * (1 - rate) / total + spread / (4 * total))
    return max(0.0, centre - half), min(1.0, centre + half)


def version_order(version):
    """Orders versions as the bootstrapper compares them: by the numbers
    their first three fields start with."""
    numbers = [int(match.group(1)) if match else 0
               for match in (VERSION_FIELD.match(field) for field in version.split(".")[:VERSION_FIELDS_READ])]
    return numbers + [0] * (VERSION_FIELDS_READ - len(numbers)), version
