"""What the publishing tools share: the version rule the bootstrapper reads,
signing with a P-256 private key through the openssl command, the manifest of
a signed release with its serial, expiry and rollout, re-signing a published
manifest (--refresh), and writing files into a web root atomically.

A tool refuses (raises Refusal) before it writes anything.
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import tempfile
import time

DEFAULT_HOST = "updates.kelvra.example"
VERSION_TEXT = re.compile(r"[A-Za-z0-9.+_-]{1,64}")
# A version field as the bootstrapper reads it: an optional sign, digits, then
# anything up to the next dot.
VERSION_FIELD = re.compile(r"([+-]?[0-9]+)[^.]*")
VERSION_FIELDS_READ = 3
INT32_MAX = 2**31 - 1

# What the bootstrapper checks a signature against (src/launcher/manifest.h):
# the SHA-256 digest of a statement of the kind of release, then a
# "name=value" line for each of these members in this order, the value empty
# when the member is absent.
SIGNED_MEMBERS = ("version", "sha256", "size", "java", "serial", "expires", "rollout")
LAUNCHER_RELEASE = "kelvra-launcher-release-2"
P256_NAME = "ASN1 OID: prime256v1"

DEFAULT_EXPIRES_IN_DAYS = 90
SECONDS_PER_DAY = 86400
# The latest expiry the bootstrapper reads: the end of the year 9999.
MAX_EXPIRES = 253402300799
# A serial, a number of days or a percentage as given on the command line.
DECIMAL = re.compile(r"0|[1-9][0-9]*")
MAX_ROLLOUT = 100


def bootstrapper_release(platform):
    return "kelvra-bootstrapper-%s-release-2" % platform


def release_statement(kind, manifest):
    return kind + "\n" + "".join("%s=%s\n" % (name, manifest.get(name, "")) for name in SIGNED_MEMBERS)


class Refusal(Exception):
    pass


def check_version(version):
    if not VERSION_TEXT.fullmatch(version):
        raise Refusal("version %r: use 1 to 64 letters, digits and . + - _" % version)
    for field in version.split(".")[:VERSION_FIELDS_READ]:
        number = VERSION_FIELD.fullmatch(field)
        if not number:
            raise Refusal("version %r: each of its first three dot-separated fields "
                          "must start with a number (%r does not)" % (version, field))
        if not -INT32_MAX - 1 <= int(number.group(1)) <= INT32_MAX:
            raise Refusal("version %r: the number %s is out of range" % (version, number.group(1)))


def check_host(host):
    if not host or any(c.isspace() or c in "/\\?#@\"" for c in host):
        raise Refusal("host %r: give a host name with an optional :port" % host)


def read_file(path, what):
    try:
        with open(path, "rb") as source:
            return source.read()
    except OSError as error:
        raise Refusal("cannot read the %s: %s" % (what, error))


def openssl(arguments, data, key=None):
    """Runs the openssl command with data on its standard input and, when
    given, the key on a pipe named /dev/fd/N in place of KEY in arguments."""
    pass_fds = ()
    if key is not None:
        reader, writer = os.pipe()
        os.write(writer, key)  # a PEM key is far smaller than a pipe's buffer
        os.close(writer)
        arguments = ["/dev/fd/%d" % reader if argument == "KEY" else argument for argument in arguments]
        pass_fds = (reader,)
    try:
        return subprocess.run(["openssl"] + arguments, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, pass_fds=pass_fds)
    except FileNotFoundError:
        raise Refusal("the openssl command is missing (Debian: apt-get install openssl)")
    finally:
        if key is not None:
            os.close(reader)


def read_signing_key(path):
    """The P-256 private key of the file, as unencrypted PEM kept in memory."""
    if not os.path.isfile(path):
        raise Refusal("signing key %s: no such file" % path)
    try:
        # Standard input stays the terminal's, where openssl asks for a pass phrase.
        key = subprocess.run(["openssl", "pkey", "-in", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except FileNotFoundError:
        raise Refusal("the openssl command is missing (Debian: apt-get install openssl)")
    if key.returncode != 0:
        raise Refusal("signing key %s: not a private key in PEM that openssl can read "
                      "(with its pass phrase, if it has one)" % path)
    described = openssl(["pkey", "-noout", "-text_pub"], key.stdout)
    if described.returncode != 0 or P256_NAME not in described.stdout.decode(errors="replace").splitlines():
        raise Refusal("signing key %s: not a P-256 (prime256v1) key" % path)
    return key.stdout


def der_to_raw(der):
    """r || s, 32 bytes each, from the DER sequence of two integers that openssl writes."""
    def element(at, tag):
        if at + 2 > len(der) or der[at] != tag or der[at + 1] >= 0x80 or at + 2 + der[at + 1] > len(der):
            raise ValueError("not a DER signature")
        return der[at + 2:at + 2 + der[at + 1]], at + 2 + der[at + 1]
    _, end = element(0, 0x30)
    r, at = element(2, 0x02)
    s, at = element(at, 0x02)
    if end != len(der) or at != end:
        raise ValueError("not a DER signature")
    return b"".join(int.from_bytes(n, "big").to_bytes(32, "big") for n in (r, s))


def sign(key, statement):
    """The base64 of the raw signature r || s of the statement's SHA-256 digest."""
    signed = openssl(["dgst", "-sha256", "-sign", "KEY"], statement.encode(), key)
    if signed.returncode != 0:
        raise Refusal("openssl could not sign: %s" % signed.stderr.decode(errors="replace").strip())
    try:
        return base64.b64encode(der_to_raw(signed.stdout)).decode()
    except ValueError as error:
        raise Refusal("openssl's signature: %s" % error)


def release_manifest(content, version, url, kind, key, members):
    """The manifest of a release of this kind: its version, its file's address,
    digest and size, the other members given (serial and expires among them)
    and, with a key, the signature of all but the address."""
    manifest = {
        "version": version,
        "url": url,
        "sha256": hashlib.sha256(content).hexdigest(),
        "size": len(content),
    }
    manifest.update(members)
    return signed(manifest, kind, key)


def signed(manifest, kind, key):
    """The manifest with its signature by the key, or with none without a key."""
    manifest = {name: value for name, value in manifest.items() if name != "signature"}
    if key is not None:
        manifest["signature"] = sign(key, release_statement(kind, manifest))
    return manifest


def check_decimal(option, text):
    if not DECIMAL.fullmatch(text):
        raise Refusal("%s %r: give a whole number such as 90" % (option, text))
    return int(text)


def add_freshness_options(parser):
    """The options of the serial, the expiry and --refresh, shared by both tools."""
    parser.add_argument("--serial", metavar="N", help="the manifest's serial, instead of the published one + 1; "
                        "never lower than the published one unless --force")
    parser.add_argument("--force", action="store_true", help="allow a --serial lower than the published one")
    parser.add_argument("--expires-in", metavar="DAYS", default=str(DEFAULT_EXPIRES_IN_DAYS),
                        help="days until the manifest expires, default %(default)s; "
                        "republish or --refresh before then")
    parser.add_argument("--rollout", metavar="PERCENT", help="offer the release as an update to this share of "
                        "installs (0 to 100; default: all); with --refresh, the published release's new share")
    parser.add_argument("--refresh", metavar="WEBROOT", help="re-sign the published manifest with a new expiry "
                        "and serial + 1 (and --rollout), touching nothing else; for a scheduled job")


def read_published(webroot, manifest_name):
    """The manifest published in the web root, or None when there is none."""
    path = os.path.join(webroot, "launcher", manifest_name)
    if not os.path.exists(path):
        return None
    try:
        manifest = json.loads(read_file(path, "published manifest"))
    except ValueError as error:
        raise Refusal("the published manifest %s is not JSON (%s): give --serial N" % (path, error))
    if not isinstance(manifest, dict):
        raise Refusal("the published manifest %s is not a JSON object: give --serial N" % path)
    return manifest


def published_serial(published):
    serial = (published or {}).get("serial", 0)
    if not isinstance(serial, int) or isinstance(serial, bool) or serial < 0:
        raise Refusal("the published manifest's serial %r is not a whole number: give --serial N" % (serial,))
    return serial


def freshness(args, published):
    """The serial and expires members of the next manifest, as the options
    and the published manifest (or None) give them, and its rollout when
    --rollout gives one."""
    days = check_decimal("--expires-in", args.expires_in)
    expires = int(time.time()) + days * SECONDS_PER_DAY
    if expires > MAX_EXPIRES:
        raise Refusal("--expires-in %s: the expiry would be past the year 9999" % args.expires_in)
    if args.serial is None:
        serial = published_serial(published) + 1 if published is not None else 1
    else:
        serial = check_decimal("--serial", args.serial)
        if serial == 0:
            raise Refusal("--serial 0: serials start at 1")
        if published is not None and not args.force and serial < published_serial(published):
            raise Refusal("--serial %d is lower than the published manifest's %d, which installs have accepted "
                          "and so would refuse it; add --force to publish it all the same"
                          % (serial, published_serial(published)))
    members = {"serial": serial, "expires": expires}
    if args.rollout is not None:
        rollout = check_decimal("--rollout", args.rollout)
        if rollout > MAX_ROLLOUT:
            raise Refusal("--rollout %s: give a percentage from 0 to 100" % args.rollout)
        members["rollout"] = rollout
    return members


def rollout_text(manifest):
    """How far the manifest's release is rolled out, for the tools' last line."""
    return "rollout %d%%" % manifest.get("rollout", MAX_ROLLOUT)


def refreshed(webroot, manifest_name, kind, key, args):
    """The published manifest with a new serial and expiry, signed again."""
    published = read_published(webroot, manifest_name)
    if published is None:
        raise Refusal("no manifest published in %s to refresh"
                      % os.path.join(webroot, "launcher", manifest_name))
    missing = [name for name in ("version", "url", "sha256", "size") if name not in published]
    if missing:
        raise Refusal("the published manifest names no %s: publish the release anew" % " or ".join(missing))
    if key is None and "signature" in published:
        raise Refusal("the published manifest is signed: give --sign-key to sign it again")
    manifest = dict(published)
    manifest.update(freshness(args, published))
    return signed(manifest, kind, key)


def write_manifest(webroot, manifest_name, manifest):
    """Replaces WEBROOT/launcher/<manifest_name>, and nothing else."""
    folder = os.path.join(webroot, "launcher")
    replace_file(os.path.join(folder, manifest_name), manifest_text(manifest))
    return folder


def manifest_text(manifest):
    return (json.dumps(manifest, indent=2) + "\n").encode()


def replace_file(target, content, mode=0o644):
    """Writes content beside target, then renames it into place."""
    folder = os.path.dirname(target)
    descriptor, temporary = tempfile.mkstemp(prefix=".publishing-", dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as out:
            out.write(content)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def publish(webroot, file_name, content, manifest_name, manifest):
    """Writes WEBROOT/launcher/<file_name>, then the manifest beside it, so a
    client never reads a manifest whose file is not there yet."""
    folder = os.path.join(webroot, "launcher")
    os.makedirs(folder, exist_ok=True)
    replace_file(os.path.join(folder, file_name), content)
    replace_file(os.path.join(folder, manifest_name), manifest_text(manifest))
    return folder


def positional(parser, args, names):
    """The positional arguments: none with --refresh, all of them without."""
    given = [getattr(args, name) for name in names]
    if args.refresh is not None and any(value is not None for value in given):
        parser.error("--refresh WEBROOT takes no %s" % " ".join(name.upper() for name in names))
    if args.refresh is None and any(value is None for value in given):
        parser.error("give %s, or --refresh WEBROOT" % " ".join(name.upper() for name in names))
