"""What the publishing tools share: the version rule the bootstrapper reads,
signing with a P-256 private key through the openssl command, the manifest of
a signed release, and writing files into a web root atomically.

A tool refuses (raises Refusal) before it writes anything.
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import tempfile

DEFAULT_HOST = "updates.kelvra.example"
VERSION_TEXT = re.compile(r"[A-Za-z0-9.+_-]{1,64}")
# A version field as the bootstrapper reads it: an optional sign, digits, then
# anything up to the next dot.
VERSION_FIELD = re.compile(r"([+-]?[0-9]+)[^.]*")
VERSION_FIELDS_READ = 3
INT32_MAX = 2**31 - 1

# What the bootstrapper checks a signature against (src/launcher/release_signature.h):
# the SHA-256 digest of this statement, for a release of a kind.
RELEASE_STATEMENT = "{kind}\n{version}\n{sha256}\n{size}\n"
LAUNCHER_RELEASE = "kelvra-launcher-release"
P256_NAME = "ASN1 OID: prime256v1"


def bootstrapper_release(platform):
    return "kelvra-bootstrapper-%s-release" % platform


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


def release_manifest(content, version, url, kind, key, members=None):
    """The manifest of a release of this kind: its version, its file's address,
    digest and size, the other members given and, with a key, the signature of
    the version, digest and size."""
    manifest = {
        "version": version,
        "url": url,
        "sha256": hashlib.sha256(content).hexdigest(),
        "size": len(content),
    }
    manifest.update(members or {})
    if key is not None:
        statement = RELEASE_STATEMENT.format(kind=kind, version=version, sha256=manifest["sha256"],
                                             size=manifest["size"])
        manifest["signature"] = sign(key, statement)
    return manifest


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
    replace_file(os.path.join(folder, manifest_name), (json.dumps(manifest, indent=2) + "\n").encode())
    return folder
