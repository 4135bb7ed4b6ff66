"""What the publishing tools share: the version rule, signing with a P-256
private key through the openssl command (its pass phrase from a file, a
variable or the terminal, never in a child process's environment), checking a
published manifest's signature, checking that installs would take a new
signature, the manifest of a signed release with its serial, expiry and
rollout, re-signing a published manifest (--refresh), and writing files into a
web root atomically.

A tool refuses (raises Refusal) before it writes anything, and refuses what
would cut installs off from their updates unless an option says it is meant.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import tempfile
import time

DEFAULT_HOST = "updates.kelvra.example"
# A version as the tools publish it: three decimal numbers without leading zeros.
VERSION = re.compile(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)")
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
# What marks a PEM private key as encrypted: PKCS#8, or the older form's header.
ENCRYPTED_KEY_MARKS = (b"-----BEGIN ENCRYPTED PRIVATE KEY-----", b"Proc-Type: 4,ENCRYPTED")
PUBLIC_KEY_PEM = re.compile(rb"-----BEGIN PUBLIC KEY-----.*?-----END PUBLIC KEY-----", re.S)
ENVIRONMENT_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
SIGNATURE_SIZE = 64

DEFAULT_EXPIRES_IN_DAYS = 90
SECONDS_PER_DAY = 86400
# The latest expiry the bootstrapper reads: the end of the year 9999.
MAX_EXPIRES = 253402300799
# A serial, a number of days or a percentage as given on the command line.
DECIMAL = re.compile(r"0|[1-9][0-9]*")
MAX_ROLLOUT = 100
DIGEST_CHUNK = 1 << 20


def bootstrapper_release(platform):
    return "kelvra-bootstrapper-%s-release-2" % platform


def release_statement(kind, manifest):
    return kind + "\n" + "".join("%s=%s\n" % (name, manifest.get(name, "")) for name in SIGNED_MEMBERS)


class Refusal(Exception):
    pass


def check_version(version, largest=INT32_MAX):
    """The three numbers of a version to publish, none above largest."""
    numbers = VERSION.fullmatch(version)
    if not numbers:
        raise Refusal("version %r: give three dot-separated numbers without leading zeros, such as 1.0.4: the "
                      "bootstrapper compares only the leading number of each of the first three fields, so "
                      "1.0.4-beta and 1.0.4 are one version to it" % version)
    numbers = tuple(int(number) for number in numbers.groups())
    if max(numbers) > largest:
        raise Refusal("version %s: its numbers go up to %d" % (version, largest))
    return numbers


def version_as_read(text):
    """The three numbers the bootstrapper reads in a version (a field the text
    never reaches is 0), or None when it reads none."""
    numbers = []
    for field in text.split(".")[:VERSION_FIELDS_READ]:
        number = VERSION_FIELD.fullmatch(field)
        if not number:
            return None
        numbers.append(int(number.group(1)))
    return tuple(numbers + [0] * (VERSION_FIELDS_READ - len(numbers)))


def check_newer(version, content, published, force_version):
    """Refuses a version older than the published one, and the published
    version with another file, unless force_version."""
    if published is None or force_version:
        return
    before = version_as_read(str(published.get("version", "")))
    if before is None:
        return
    now = version_as_read(version)
    if now < before:
        raise Refusal("version %s is older than the published %s: installs never go back to an older version, so "
                      "those that have %s keep it; add --force-version to publish it all the same"
                      % (version, published["version"], published["version"]))
    same_file = (str(published.get("sha256", "")).lower() == hashlib.sha256(content).hexdigest()
                 and str(published.get("size", "")) == str(len(content)))
    if now == before and not same_file:
        raise Refusal("version %s is published already with another file: installs that have %s never download "
                      "it again, so they would not get this one; publish it as a newer version, or add "
                      "--force-version to publish it all the same" % (version, published["version"]))


def check_host(host):
    if not host or any(c.isspace() or c in "/\\?#@\"" for c in host):
        raise Refusal("host %r: give a host name with an optional :port" % host)


def read_file(path, what):
    try:
        with open(path, "rb") as source:
            return source.read()
    except OSError as error:
        raise Refusal("cannot read the %s: %s" % (what, error))


def openssl(arguments, data, pipes=None):
    """Runs the openssl command with data on its standard input (the caller's
    own when data is None) and, for each name in pipes, its content on a pipe
    named /dev/fd/N in place of that name in arguments."""
    readers = {}
    try:
        for name, content in (pipes or {}).items():
            reader, writer = os.pipe()
            readers[name] = reader
            os.write(writer, content)  # keys and signatures are far smaller than a pipe's buffer
            os.close(writer)
        arguments = ["/dev/fd/%d" % readers[argument] if argument in readers else argument
                     for argument in arguments]
        return subprocess.run(["openssl"] + arguments, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, pass_fds=tuple(readers.values()))
    except FileNotFoundError:
        raise Refusal("the openssl command is missing (Debian: apt-get install openssl)")
    finally:
        for reader in readers.values():
            os.close(reader)


def said(run):
    """What a run of openssl wrote on standard error, on one line, as a refusal is."""
    return "; ".join(line.strip() for line in run.stderr.decode(errors="replace").splitlines() if line.strip())


def is_p256(key, public):
    """Whether the PEM key (a public one, or a private one) is on the P-256 curve."""
    described = openssl(["pkey", "-noout", "-text_pub", "-in", "KEY"] + (["-pubin"] if public else []), b"",
                        {"KEY": key})
    return described.returncode == 0 and P256_NAME in described.stdout.decode(errors="replace").splitlines()


def read_signing_key(path, pass_phrase=None):
    """The P-256 private key of the file, as unencrypted PEM kept in memory. An
    encrypted key is opened with the pass phrase, or without one with what
    openssl asks for on the terminal."""
    if not os.path.isfile(path):
        raise Refusal("signing key %s: no such file" % path)
    content = read_file(path, "signing key %s" % path)
    encrypted = any(mark in content for mark in ENCRYPTED_KEY_MARKS)
    if pass_phrase is None:
        # Standard input stays the caller's, and openssl asks on the terminal.
        key = openssl(["pkey", "-in", path], None)
    else:
        key = openssl(["pkey", "-in", path, "-passin", "stdin"], pass_phrase + b"\n")
    if key.returncode != 0:
        if encrypted and pass_phrase is not None:
            raise Refusal("signing key %s: wrong pass phrase" % path)
        if encrypted:
            raise Refusal("signing key %s is encrypted, and openssl was given no pass phrase that opens it: "
                          "give it with --password-file FILE or --password-env NAME" % path)
        raise Refusal("signing key %s: not a private key in PEM that openssl can read" % path)
    if not is_p256(key.stdout, public=False):
        raise Refusal("signing key %s: not a P-256 (prime256v1) key" % path)
    return key.stdout


class WithheldVariable(argparse.Action):
    """--password-env NAME: takes the variable out of this process's
    environment as the options are read, before any child process starts, so
    that none inherits the pass phrase (openssl reads it on its standard
    input); pass_phrase(args) gives it."""

    def __call__(self, parser, namespace, name, option=None):
        setattr(namespace, self.dest, name)
        value = os.environb.pop(name.encode(), None) if ENVIRONMENT_NAME.fullmatch(name) else None
        setattr(namespace, "withheld_pass_phrase", value)


def add_signing_arguments(parser, required=False):
    """--sign-key and the options of its pass phrase; signing_key(args) reads
    the key they name."""
    parser.add_argument("--sign-key", metavar="KEY.pem", required=required,
                        help="P-256 private key (PEM) that signs the release; when it is encrypted, openssl asks "
                        "for its pass phrase on the terminal unless one of the next two options gives it")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--password-file", metavar="FILE", help="read the key's pass phrase from the first line "
                        "of FILE")
    source.add_argument("--password-env", metavar="NAME", action=WithheldVariable, help="read the key's pass "
                        "phrase from environment variable NAME (no process the tool starts inherits it)")
    parser.set_defaults(withheld_pass_phrase=None)


def pass_phrase(args):
    """The pass phrase that --password-file or --password-env gives, or None."""
    if args.password_env is not None:
        if not ENVIRONMENT_NAME.fullmatch(args.password_env):
            raise Refusal("--password-env %r: not a variable name" % args.password_env)
        if args.withheld_pass_phrase is None:
            raise Refusal("--password-env %s: the environment variable is not set" % args.password_env)
        return args.withheld_pass_phrase
    if args.password_file is not None:
        return read_file(args.password_file, "--password-file %s" % args.password_file).split(b"\n", 1)[0]
    return None


def signing_key(args):
    """The private key that --sign-key names, opened with the pass phrase the
    options give (add_signing_arguments), or None without --sign-key."""
    if args.sign_key is None:
        if args.password_file is not None or args.password_env is not None:
            raise Refusal("a pass phrase without --sign-key: give the key it opens")
        return None
    return read_signing_key(args.sign_key, pass_phrase(args))


def public_key(private_key):
    """The PEM public key of a PEM private key."""
    derived = openssl(["pkey", "-pubout", "-in", "KEY"], b"", {"KEY": private_key})
    if derived.returncode != 0:
        raise Refusal("openssl could not derive the signing key's public key: %s" % said(derived))
    return derived.stdout


def read_public_keys(path, option="--release-keys"):
    """The P-256 public keys of a PEM file that an option names, as builds
    take them (KELVRA_RELEASE_KEYS)."""
    keys = PUBLIC_KEY_PEM.findall(read_file(path, "%s %s" % (option, path)))
    if not keys:
        raise Refusal("%s %s: no -----BEGIN PUBLIC KEY----- block in it" % (option, path))
    for key in keys:
        if not is_p256(key + b"\n", public=True):
            raise Refusal("%s %s: a key in it is not a P-256 public key" % (option, path))
    return [key + b"\n" for key in keys]


def fingerprint(public):
    """A PEM public key's fingerprint as a build names it in its "release
    key: sha256 <hex>" lines: the SHA-256 of its DER SubjectPublicKeyInfo,
    its point uncompressed, in hex."""
    der = openssl(["pkey", "-pubin", "-in", "KEY", "-outform", "DER", "-ec_conv_form", "uncompressed",
                   "-ec_param_enc", "named_curve"], b"", {"KEY": public})
    if der.returncode != 0:
        raise Refusal("openssl could not read a public key: %s" % said(der))
    return hashlib.sha256(der.stdout).hexdigest()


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


def raw_to_der(raw):
    """The DER sequence of two integers that openssl reads, from r || s."""
    def integer(half):
        body = half.lstrip(b"\0") or b"\0"
        if body[0] & 0x80:
            body = b"\0" + body
        return bytes([0x02, len(body)]) + body
    body = integer(raw[:SIGNATURE_SIZE // 2]) + integer(raw[SIGNATURE_SIZE // 2:])
    return bytes([0x30, len(body)]) + body


def sign(key, statement):
    """The base64 of the raw signature r || s of the statement's SHA-256 digest."""
    signed = openssl(["dgst", "-sha256", "-sign", "KEY"], statement.encode(), {"KEY": key})
    if signed.returncode != 0:
        raise Refusal("openssl could not sign: %s" % said(signed))
    try:
        return base64.b64encode(der_to_raw(signed.stdout)).decode()
    except ValueError as error:
        raise Refusal("openssl's signature: %s" % error)


def verifies(statement, signature, public_keys):
    """Whether signature, base64 of r || s, signs the statement by one of the PEM public keys."""
    try:
        raw = base64.b64decode(signature, validate=True)
    except ValueError:
        return False
    if len(raw) != SIGNATURE_SIZE:
        return False
    return any(openssl(["dgst", "-sha256", "-verify", "KEY", "-signature", "SIGNATURE"], statement.encode(),
                       {"KEY": key, "SIGNATURE": raw_to_der(raw)}).returncode == 0
               for key in public_keys)


def check_new_signature(manifest, kind, key, published, args):
    """Refuses a new signature that installs would refuse. With
    --release-keys, one of those keys must verify it. Without, over a signed
    published manifest, the signing key must verify that one too (installs
    took it, whatever keys they have), or be the key --new-key names, for a
    deliberate change of key."""
    if key is None:
        return
    if args.release_keys is not None:
        if not verifies(release_statement(kind, manifest), manifest["signature"], read_public_keys(args.release_keys)):
            raise Refusal("the new signature does not verify with any key of --release-keys %s, so installs built "
                          "with those keys would refuse it; sign with one of their keys" % args.release_keys)
        return
    if published is None or "signature" not in published:
        return
    signer = public_key(key)
    if verifies(release_statement(kind, published), str(published["signature"]), [signer]):
        return
    signer = fingerprint(signer)
    unknown = ("the signing key (sha256 %s) did not sign the published manifest, so installs that know only the "
               "key that did would refuse this release" % signer)
    if args.new_key is None:
        raise Refusal("%s; give --release-keys FILE, the public keys the programs are built with, or, to change keys "
                      "deliberately, --new-key PUBLIC.pem with this key's public key" % unknown)
    named = [fingerprint(public) for public in read_public_keys(args.new_key, "--new-key")]
    if signer not in named:
        raise Refusal("%s, and --new-key %s names another key (sha256 %s)" % (unknown, args.new_key,
                                                                               ", sha256 ".join(named)))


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
    """The options of the serial, the expiry, the version's order and
    --refresh, shared by both tools."""
    parser.add_argument("--serial", metavar="N", help="the manifest's serial, instead of the published one + 1; "
                        "never lower than the published one unless --force")
    parser.add_argument("--force", action="store_true", help="allow a --serial lower than the published one")
    parser.add_argument("--expires-in", metavar="DAYS", default=str(DEFAULT_EXPIRES_IN_DAYS),
                        help="days until the manifest expires, default %(default)s, at least 1 unless "
                        "--force-expiry; republish or --refresh before then")
    parser.add_argument("--force-expiry", action="store_true", help="allow an --expires-in under one day (0: a "
                        "manifest that every install with release keys refuses at once)")
    parser.add_argument("--force-version", action="store_true", help="allow a version older than the published "
                        "one, or the published version with another file")
    parser.add_argument("--rollout", metavar="PERCENT", help="offer the release as an update to this share of "
                        "installs (0 to 100; default: all); with --refresh, the published release's new share")
    parser.add_argument("--refresh", metavar="WEBROOT", help="re-sign the published manifest with a new expiry "
                        "and serial + 1 (and --rollout), touching nothing else; for a scheduled job")
    keys = parser.add_mutually_exclusive_group()
    keys.add_argument("--release-keys", metavar="FILE", help="the PEM file of the public keys the programs are "
                      "built with: the new signature must verify with one of them, and with --refresh the "
                      "published manifest's too (default: the signing key must verify the published manifest)")
    keys.add_argument("--new-key", metavar="PUBLIC.pem", help="instead: the public key of a signing key that did "
                      "not sign the published manifest, to change keys deliberately")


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


def check_signed_over(published, key, unsigned):
    """Refuses to replace a signed manifest with an unsigned one, unless unsigned."""
    if key is None and not unsigned and published is not None and "signature" in published:
        raise Refusal("the published manifest is signed, and installs built with release keys take no unsigned "
                      "one: give --sign-key to sign it, or --unsigned to publish it unsigned all the same")


def expiry(args):
    """The expires member of the next manifests, --expires-in days from now:
    the same for every manifest of one run."""
    if getattr(args, "expires_at", None) is not None:
        return args.expires_at
    days = check_decimal("--expires-in", args.expires_in)
    if days < 1 and not args.force_expiry:
        raise Refusal("--expires-in %s: the manifest would expire within a day, and every install with release "
                      "keys refuses an expired manifest and takes no update; add --force-expiry to publish it all "
                      "the same" % args.expires_in)
    expires = int(time.time()) + days * SECONDS_PER_DAY
    if expires > MAX_EXPIRES:
        raise Refusal("--expires-in %s: the expiry would be past the year 9999" % args.expires_in)
    args.expires_at = expires
    return expires


def next_serial(published):
    """The serial after the published manifest's (None: there is none), or 1."""
    return published_serial(published) + 1 if published is not None else 1


def freshness(args, published):
    """The serial and expires members of the next manifest, as the options
    and the published manifest (or None) give them, and its rollout when
    --rollout gives one."""
    expires = expiry(args)
    if args.serial is None:
        serial = next_serial(published)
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


def file_digest(path):
    """The SHA-256 digest (hex) and the size of a file."""
    digest, size = hashlib.sha256(), 0
    try:
        with open(path, "rb") as source:
            for chunk in iter(lambda: source.read(DIGEST_CHUNK), b""):
                digest.update(chunk)
                size += len(chunk)
    except OSError as error:
        raise Refusal("cannot read the published file: %s" % error)
    return digest.hexdigest(), size


def check_published_file(webroot, file_name, published):
    """Refuses a published manifest whose digest and size are not its file's."""
    path = os.path.join(webroot, "launcher", file_name)
    digest, size = file_digest(path)
    if str(published["sha256"]).lower() != digest or str(published["size"]) != str(size):
        raise Refusal("the published manifest names sha256 %s and size %s, but %s has sha256 %s and size %d, so "
                      "installs would refuse it; publish the release anew"
                      % (published["sha256"], published["size"], path, digest, size))


def check_published_signature(published, kind, key, release_keys):
    """Refuses a signed published manifest whose signature does not verify
    with the release keys' file when given, else with the signing key's own
    public key (without either, as for an --unsigned refresh, there is
    nothing to check it with)."""
    if release_keys is not None:
        keys, named = read_public_keys(release_keys), "any key of --release-keys %s" % release_keys
        hint = "publish the release anew"
    elif key is not None:
        keys, named = [public_key(key)], "the signing key"
        hint = ("after a change of signing key, give --release-keys FILE, the public keys the programs are built "
                "with; otherwise publish the release anew")
    else:
        return
    if not verifies(release_statement(kind, published), str(published["signature"]), keys):
        raise Refusal("the published manifest's signature does not verify with %s, so installs may have refused "
                      "it, and signing it again would have them take it; %s" % (named, hint))


def refreshed(webroot, manifest_name, kind, key, args, file_name, unsigned=False):
    """The published manifest with a new serial and expiry, signed again: only
    one that names the digest and size of the published file, and whose
    signature, if any, verifies."""
    published = read_published(webroot, manifest_name)
    if published is None:
        raise Refusal("no manifest published in %s to refresh"
                      % os.path.join(webroot, "launcher", manifest_name))
    missing = [name for name in ("version", "url", "sha256", "size") if name not in published]
    if missing:
        raise Refusal("the published manifest names no %s: publish the release anew" % " or ".join(missing))
    check_signed_over(published, key, unsigned)
    check_published_file(webroot, file_name, published)
    if "signature" in published:
        check_published_signature(published, kind, key, args.release_keys)
    manifest = dict(published)
    manifest.update(freshness(args, published))
    manifest = signed(manifest, kind, key)
    check_new_signature(manifest, kind, key, published, args)
    return manifest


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
    """The positional arguments: none with --refresh, all of them without;
    and --new-key only without (a refresh checks the published manifest's
    signature with the signing key or --release-keys)."""
    given = [getattr(args, name) for name in names]
    if args.refresh is not None and any(value is not None for value in given):
        parser.error("--refresh WEBROOT takes no %s" % " ".join(name.upper() for name in names))
    if args.refresh is not None and args.new_key is not None:
        parser.error("--refresh takes no --new-key: after a change of key, give --release-keys FILE")
    if args.refresh is None and any(value is None for value in given):
        parser.error("give %s, or --refresh WEBROOT" % " ".join(name.upper() for name in names))
