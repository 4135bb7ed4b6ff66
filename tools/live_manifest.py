"""What users get now: the manifest the update host serves, read before a
tool writes the web root's, so that a mistyped or fresh web root is caught
before it is uploaded.

Only a host given with --host on the command line is asked (the built-in
default never is). The manifest is read over HTTPS within LIVE_WAIT_SECONDS,
redirects to https only, trusting the system's authorities or the file
--ca-file names (a staging host's own authority). A web root whose manifest
has a lower serial or an older version than the live one is refused, unless
--force-serial says a restart is meant. A host that cannot be reached, or
whose answer does not read, is told in one line and stops nothing; a 404 is
a first release.
"""

import json
import ssl
import threading
import urllib.error
import urllib.request

from publishing import DEFAULT_HOST, Refusal, check_host, published_serial, version_as_read

LIVE_WAIT_SECONDS = 5
# Who asks, in the host's access log.
USER_AGENT = "Kelvra publishing tools"
# The longest manifest read, as the program reads it.
LIVE_MANIFEST_LIMIT = 64 * 1024


def add_live_options(parser, what):
    """--host, --ca-file and --force-serial; what says what --host is."""
    parser.add_argument("--host", help="%s; given here, the manifest users get from it now is read first, and a "
                        "web root behind it is refused" % what)
    parser.add_argument("--ca-file", metavar="FILE", help="PEM file of the authorities that --host's certificate "
                        "is checked against, instead of the system's (a staging host)")
    parser.add_argument("--force-serial", action="store_true", help="write over a web root whose serial or "
                        "version is lower than what users get now from --host (a deliberate restart)")


def host_of(args):
    """The host the addresses name: --host, or the built-in default."""
    return DEFAULT_HOST if args.host is None else args.host


class HttpsOnly(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, request, fp, code, message, headers, new_url):
        if not new_url.lower().startswith("https://"):
            return None
        return super().redirect_request(request, fp, code, message, headers, new_url)


def fetch(url, ca_file):
    """The body of url (None for a 404), or raises what went wrong."""
    context = ssl.create_default_context(cafile=ca_file)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), HttpsOnly())
    opener.addheaders = [("User-Agent", USER_AGENT)]
    try:
        with opener.open(url, timeout=LIVE_WAIT_SECONDS) as answer:
            body = answer.read(LIVE_MANIFEST_LIMIT + 1)
    except urllib.error.HTTPError as error:
        if error.code == 404:
            return None
        raise
    if len(body) > LIVE_MANIFEST_LIMIT:
        raise ValueError("longer than %d bytes" % LIVE_MANIFEST_LIMIT)
    return body


def within_wait(url, ca_file):
    """fetch(), given up after LIVE_WAIT_SECONDS in all."""
    outcome = {}

    def run():
        try:
            outcome["body"] = fetch(url, ca_file)
        except Exception as error:  # any failure is told, and stops nothing
            outcome["error"] = error
    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(LIVE_WAIT_SECONDS)
    if worker.is_alive():
        raise TimeoutError("no answer within %d s" % LIVE_WAIT_SECONDS)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["body"]


def reason(error):
    text = str(getattr(error, "reason", None) or error) or type(error).__name__
    return " ".join(text.split())


def live_manifest(args, manifest_name, warn):
    """The serial, version and address of the manifest users get now from
    --host, or None: without --host, for a 404 (a first release), and for a
    host that cannot be read, which warn() is told in one line."""
    if args.host is None:
        return None
    check_host(args.host)
    url = "https://%s/launcher/%s" % (args.host, manifest_name)
    try:
        body = within_wait(url, args.ca_file)
    except Exception as error:
        warn("cannot read what users get now from %s (%s); going on without comparing" % (url, reason(error)))
        return None
    if body is None:  # nothing published there yet: a first release
        return None
    try:
        manifest = json.loads(body)
        if not isinstance(manifest, dict):
            raise ValueError("not a JSON object")
        live = {"url": url, "serial": published_serial(manifest), "version": str(manifest.get("version", ""))}
    except (ValueError, Refusal) as error:
        warn("what users get now from %s does not read as a manifest (%s); going on without comparing"
             % (url, reason(error)))
        return None
    return live


def check_behind_live(live, published, manifest_name, force_serial):
    """Refuses a web root whose manifest (published, or None) has a lower
    serial or an older version than the live one, unless force_serial."""
    if live is None or force_serial:
        return
    serial = published_serial(published) if published is not None else 0
    version = str(published.get("version", "")) if published is not None else ""
    older = (version_as_read(version) or (0, 0, 0)) < (version_as_read(live["version"]) or (0, 0, 0))
    if serial >= live["serial"] and not older:
        return
    here = ("holds serial %d of version %s" % (serial, version) if published is not None
            else "holds no %s" % manifest_name)
    raise Refusal("the web root %s, but users get serial %d of version %s from %s now: a mistyped or fresh web "
                  "root? Installs refuse a lower serial than they accepted, and never go back to an older version; "
                  "give the web root that was published there, or add --force-serial for a deliberate restart"
                  % (here, live["serial"], live["version"], live["url"]))
