"""The launcher's health reports as the update host's access logs hold them:
reading logs in the combined format of nginx and Apache, plain or
gzip-compressed, counting the reports of each version that an access log can
vouch for, and the failure rate's 95 % Wilson interval.

After the watched first start of a jar it just installed, the bootstrapper
sends one GET of /launcher/health/<version>/started or
/launcher/health/<version>/did-not-start?status=<exit status>. The request
line holds its path, or the absolute form https://<host>/launcher/health/...

Anyone can send one, with any version and status, from any address. A report
counts only from an address that downloaded the jar (a GET of
/launcher/latest.jar, or of the version's own
/launcher/releases/kelvralauncher_<version>.jar, answered 200 or 206) at or
after the release's start,
when one is given, and before the report; and an address counts once for a
version: its first report that counts. The others are left out, by reason.
A line not in the combined format, or a request of /launcher/health/ that
names no version, is skipped; other requests are passed over. Every number
of a line is read with a bound, so no line stops the reading.
"""

import collections
import datetime
import gzip
import math
import re
import sys
from urllib.parse import unquote

from publishing import VERSION_FIELD, VERSION_FIELDS_READ, Refusal

# host ident user [time] "request" status bytes "referer" "user agent", and
# whatever a host appends to that. A quoted field escapes its quotes (Apache: \").
QUOTED = r'"(?:[^"\\]|\\.)*"'
COMBINED = re.compile(r'(?P<address>\S+) \S+ \S+ \[(?P<time>[^\]]*)\] "(?P<request>(?:[^"\\]|\\.)*)" '
                      r"(?P<status>[0-9]{3}) (?:[0-9]{1,19}|-) %s %s(?: .*)?" % (QUOTED, QUOTED))
# day/month/year:hour:minute:second zone
TIME = re.compile(r"([0-9]{2})/([A-Z][a-z]{2})/([0-9]{4}):([0-9]{2}):([0-9]{2}):([0-9]{2}) ([+-])([0-9]{2})([0-9]{2})")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ABSOLUTE_FORM = re.compile(r"https?://[^/]*(/.*)", re.IGNORECASE)
JAR_PATH = "/launcher/latest.jar"
# A release's jar at the path named for its version, which counts for reports of that version.
RELEASE_JAR_PATH = re.compile(r"/launcher/releases/kelvralauncher_([A-Za-z0-9.+_-]{1,64})\.jar")
# A download answered in whole or in part (a continued download, or the ranges of a delta update).
DOWNLOADED = (200, 206)
HEALTH_PATH = "/launcher/health/"
REPORT = re.compile(re.escape(HEALTH_PATH) + r"([^/?]*)/(.*)")
STARTED = "started"
# An exit status: 0, or 1 to 10 digits without a leading zero.
DID_NOT_START = re.compile(r"did-not-start\?status=(0|[1-9][0-9]{0,9})")
# Exit statuses are sent as Windows has them: unsigned 32-bit numbers.
STATUS_MAX = 2**32 - 1
# A version as the program names it in a report (that of the jar's file name):
# 1 to 64 letters, digits and . + - _.
VERSION_TEXT = re.compile(r"[A-Za-z0-9.+_-]{1,64}")
GZIP_MAGIC = b"\x1f\x8b"
STANDARD_INPUT = "-"

# Why a report is left out.
NO_DOWNLOAD = "no download"
BEFORE_RELEASE = "before the release"
UNREADABLE = "unreadable"
REPEATED = "repeated"
LEFT_OUT_REASONS = (NO_DOWNLOAD, BEFORE_RELEASE, UNREADABLE, REPEATED)

# z of a two-sided 95 % interval.
Z_95 = 1.96


class Unreadable(Exception):
    pass


Request = collections.namedtuple("Request", "address time method path status")
# status is None for a start that went well; readable is False for a report
# of the version that says nothing that can be read.
Report = collections.namedtuple("Report", "address time version status readable")


def log_time(text):
    """The seconds since 1970 of a log line's time."""
    fields = TIME.fullmatch(text)
    if not fields:
        raise Unreadable()
    day, month, year, hour, minute, second, sign, zone_hours, zone_minutes = fields.groups()
    try:
        offset = datetime.timedelta(hours=int(zone_hours), minutes=int(zone_minutes))
        zone = datetime.timezone(-offset if sign == "-" else offset)
        return int(datetime.datetime(int(year), MONTHS.index(month) + 1, int(day), int(hour), int(minute),
                                     int(second), tzinfo=zone).timestamp())
    except ValueError:  # a month, day, time or zone past its range
        raise Unreadable()


def request_of(line):
    """The request a log line holds, or None for one that is not a method, a
    target and a protocol; raises Unreadable for a line not in the combined
    format."""
    fields = COMBINED.fullmatch(line)
    if not fields:
        raise Unreadable()
    time = log_time(fields.group("time"))
    parts = fields.group("request").split(" ")
    if len(parts) != 3:
        return None
    absolute = ABSOLUTE_FORM.fullmatch(parts[1])
    return Request(fields.group("address"), time, parts[0], absolute.group(1) if absolute else parts[1],
                   int(fields.group("status")))


def report_of(request):
    """The report the request makes, or None for another request; raises
    Unreadable for a request of /launcher/health/ that names no version."""
    if request.method != "GET" or not request.path.startswith(HEALTH_PATH):
        return None
    report = REPORT.fullmatch(request.path)
    version = unquote(report.group(1)) if report else ""
    if not VERSION_TEXT.fullmatch(version):
        raise Unreadable()
    outcome = report.group(2)
    failed = DID_NOT_START.fullmatch(outcome)
    status = int(failed.group(1)) if failed else None
    readable = outcome == STARTED or (failed is not None and status <= STATUS_MAX)
    return Report(request.address, request.time, version, status, readable)


def downloaded(request):
    """Whether the request downloaded a jar, and for which version's reports:
    (True, None) for latest.jar, which counts for any version, (True, the
    version) for a release's versioned path, (False, None) for any other."""
    if request.method != "GET" or request.status not in DOWNLOADED:
        return False, None
    if request.path == JAR_PATH:
        return True, None
    release = RELEASE_JAR_PATH.fullmatch(request.path)
    return (True, unquote(release.group(1))) if release else (False, None)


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


class Outcomes:
    """A version's reports that count: how many started, and a Counter of the
    exit statuses of those that did not; and a Counter of those left out, by
    reason."""

    def __init__(self):
        self.started = 0
        self.failed = collections.Counter()
        self.left_out = collections.Counter()


def failures(outcomes):
    return sum(outcomes.failed.values())


def reports(outcomes):
    return outcomes.started + failures(outcomes)


class Downloads:
    """An address's downloads of the jar: the first at or after the release's
    start, and whether it made one before."""

    def __init__(self):
        self.first = None
        self.before = False

    def add(self, time, start):
        if start is not None and time < start:
            self.before = True
        elif self.first is None or time < self.first:
            self.first = time

    def joined(self, other):
        """These downloads and the other's (None: none) together."""
        if other is None:
            return self
        both = Downloads()
        both.first = min((time for time in (self.first, other.first) if time is not None), default=None)
        both.before = self.before or other.before
        return both


def downloads_for(downloads, address, version):
    """An address's downloads that count for a report of the version: of
    latest.jar, and of that version's own path; None when there are none."""
    any_version, own = downloads.get((address, None)), downloads.get((address, version))
    return own if any_version is None else any_version.joined(own)


def reason_left_out(report, downloads, start):
    """Why the report does not count, or None when it does (unless its
    address counted already)."""
    if not report.readable:
        return UNREADABLE
    if start is not None and report.time < start:
        return BEFORE_RELEASE
    if downloads is not None and downloads.first is not None and downloads.first <= report.time:
        return None
    return BEFORE_RELEASE if downloads is not None and downloads.before else NO_DOWNLOAD


def read_reports(names, start=None):
    """The outcomes of each version reported in the logs, counting only
    reports from an address that downloaded the jar at or after start (in
    seconds since 1970; None: at any time) and before the report, in the
    order of their times; and how many lines were skipped."""
    downloads = collections.defaultdict(Downloads)
    found = []
    skipped = 0
    for name in names:
        for line in log_lines(name):
            try:
                request = request_of(line)
                report = request and report_of(request)
            except Unreadable:
                skipped += 1
                continue
            if report:
                found.append(report)
            elif request:
                jar, version = downloaded(request)
                if jar:
                    downloads[(request.address, version)].add(request.time, start)
    outcomes = collections.defaultdict(Outcomes)
    counted = set()
    for report in sorted(found, key=lambda report: report.time):
        outcome = outcomes[report.version]
        reason = reason_left_out(report, downloads_for(downloads, report.address, report.version), start)
        if reason is None and (report.address, report.version) in counted:
            reason = REPEATED
        if reason is not None:
            outcome.left_out[reason] += 1
        elif report.status is None:
            counted.add((report.address, report.version))
            outcome.started += 1
        else:
            counted.add((report.address, report.version))
            outcome.failed[report.status] += 1
    return dict(outcomes), skipped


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
