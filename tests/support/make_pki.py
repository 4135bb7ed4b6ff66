#!/usr/bin/env python3
"""Makes the throwaway certificate authorities of the tests, and what they
sign, with the openssl command line.

make_pki.py DIR writes what DIR lacks of the test HTTPS server's:
  ca.pem, ca.key                      the test authority the tests trust
  server.pem, server.key              localhost, signed by the test authority
  untrusted-ca.pem, untrusted-ca.key  a second authority nobody trusts
  untrusted-server.pem/.key           localhost, signed by the untrusted one
  private-ca.pem, private-ca.key      a private authority, trusted only by the
                                      programs built with it as their CA file
  private-server.pem/.key             localhost, signed by the private one
  private-other-host.pem/.key         other.example, signed by the private one
make_pki.py --signing DIR writes what DIR lacks of the signing tests':
  ca.pem, ca.key                      a code-signing authority
  signer.pem, signer.key              a code signer under it
  tsa.pem, tsa.key                    a timestamp authority under it
  other-ca.pem, other-ca.key          an authority that signed none of them
Each certificate is made in a scratch folder and moved in, its key first, so
one that is half there is made again; authorities come before the
certificates they sign, which are made again with a new authority.
"""

import fcntl
import os
import secrets
import shutil
import subprocess
import sys
import tempfile

DAYS = "3650"

CONFIG = """\
[req]
distinguished_name = req_name
prompt = no

[req_name]

[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[localhost]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[other.example]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""


def openssl(*args):
    done = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("openssl %s failed:\n%s" % (args[0], done.stderr))


def serial():
    # Positive and unique, as Windows wants issuer and serial to name one certificate.
    return hex(secrets.randbelow(2**63 - 1) + 1)


def make_key(path):
    openssl("genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path)


def make_authority(work, config, name, common_name, _extensions, _authority):
    key = os.path.join(work, name + ".key")
    make_key(key)
    openssl("req", "-new", "-x509", "-config", config, "-extensions", "authority",
            "-key", key, "-subj", "/O=Kelvra Tests/CN=" + common_name,
            "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-out", os.path.join(work, name + ".pem"))


def make_signed(work, config, name, common_name, extensions, authority):
    key = os.path.join(work, name + ".key")
    request = os.path.join(work, name + ".csr")
    make_key(key)
    openssl("req", "-new", "-config", config, "-key", key,
            "-subj", "/O=Kelvra Tests/CN=" + common_name, "-out", request)
    openssl("x509", "-req", "-in", request, "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-CA", authority + ".pem", "-CAkey", authority + ".key",
            "-extfile", config, "-extensions", extensions,
            "-out", os.path.join(work, name + ".pem"))
    os.remove(request)


# What DIR holds, in the order it is made: (name, the authority that signs
# it, None for an authority, its common name, and the name of its extensions
# in CONFIG).
CERTIFICATES = [
    ("ca", None, "Kelvra Test Authority", "authority"),
    ("server", "ca", "localhost", "localhost"),
    ("untrusted-ca", None, "Kelvra Untrusted Authority", "authority"),
    ("untrusted-server", "untrusted-ca", "localhost", "localhost"),
    ("private-ca", None, "Kelvra Private Authority", "authority"),
    ("private-server", "private-ca", "localhost", "localhost"),
    ("private-other-host", "private-ca", "other.example", "other.example"),
]
SIGNING_CERTIFICATES = [
    ("ca", None, "Kelvra Test Signing Authority", "authority"),
    ("signer", "ca", "Kelvra Test Publisher", "signer"),
    ("tsa", "ca", "Kelvra Test Timestamps", "tsa"),
    ("other-ca", None, "Kelvra Other Authority", "authority"),
]


def present(target, name):
    return all(os.path.exists(os.path.join(target, name + ext)) for ext in (".key", ".pem"))


def make_missing(work, target, certificates):
    config = os.path.join(work, "openssl.cnf")
    with open(config, "w") as out:
        out.write(CONFIG)
    made = set()
    for name, authority, common_name, extensions in certificates:
        if present(target, name) and authority not in made:
            continue
        make = make_signed if authority else make_authority
        make(work, config, name, common_name, extensions, authority and os.path.join(target, authority))
        for ext in (".key", ".pem"):
            os.replace(os.path.join(work, name + ext), os.path.join(target, name + ext))
        made.add(name)
    os.remove(config)


def main():
    arguments = sys.argv[1:]
    certificates = CERTIFICATES
    if arguments[:1] == ["--signing"]:
        arguments, certificates = arguments[1:], SIGNING_CERTIFICATES
    if len(arguments) != 1 or arguments[0].startswith("-"):
        sys.exit("usage: make_pki.py [--signing] DIR")
    target = arguments[0]
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if all(present(target, name) for name, _, _, _ in certificates):
            return
        work = tempfile.mkdtemp(prefix=".making-", dir=target)
        try:
            make_missing(work, target, certificates)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
