#!/usr/bin/env python3
"""Makes the certificates of the test HTTPS server with the openssl command line.

make_pki.py DIR writes what DIR lacks of:
  ca.pem, ca.key                      the test authority the tests trust
  server.pem, server.key              localhost, signed by the test authority
  untrusted-ca.pem, untrusted-ca.key  a second authority nobody trusts
  untrusted-server.pem/.key           localhost, signed by the untrusted one
  private-ca.pem, private-ca.key      a private authority, trusted only by the
                                      programs built with it as their CA file
  private-server.pem/.key             localhost, signed by the private one
  private-other-host.pem/.key         other.example, signed by the private one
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


def make_authority(work, config, name, common_name, _authority):
    key = os.path.join(work, name + ".key")
    make_key(key)
    openssl("req", "-new", "-x509", "-config", config, "-extensions", "authority",
            "-key", key, "-subj", "/O=Kelvra Tests/CN=" + common_name,
            "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-out", os.path.join(work, name + ".pem"))


def make_server(work, config, name, host, authority):
    key = os.path.join(work, name + ".key")
    request = os.path.join(work, name + ".csr")
    make_key(key)
    openssl("req", "-new", "-config", config, "-key", key,
            "-subj", "/O=Kelvra Tests/CN=" + host, "-out", request)
    openssl("x509", "-req", "-in", request, "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-CA", authority + ".pem", "-CAkey", authority + ".key",
            "-extfile", config, "-extensions", host,
            "-out", os.path.join(work, name + ".pem"))
    os.remove(request)


# What DIR holds, in the order it is made: (name, the authority that signs
# it, None for an authority, and its common name: for a server the host name,
# also the name of its extensions in CONFIG).
CERTIFICATES = [
    ("ca", None, "Kelvra Test Authority"),
    ("server", "ca", "localhost"),
    ("untrusted-ca", None, "Kelvra Untrusted Authority"),
    ("untrusted-server", "untrusted-ca", "localhost"),
    ("private-ca", None, "Kelvra Private Authority"),
    ("private-server", "private-ca", "localhost"),
    ("private-other-host", "private-ca", "other.example"),
]


def present(target, name):
    return all(os.path.exists(os.path.join(target, name + ext)) for ext in (".key", ".pem"))


def make_missing(work, target):
    config = os.path.join(work, "openssl.cnf")
    with open(config, "w") as out:
        out.write(CONFIG)
    made = set()
    for name, authority, common_name in CERTIFICATES:
        if present(target, name) and authority not in made:
            continue
        make = make_server if authority else make_authority
        make(work, config, name, common_name, authority and os.path.join(target, authority))
        for ext in (".key", ".pem"):
            os.replace(os.path.join(work, name + ext), os.path.join(target, name + ext))
        made.add(name)
    os.remove(config)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: make_pki.py DIR")
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if all(present(target, name) for name, _, _ in CERTIFICATES):
            return
        work = tempfile.mkdtemp(prefix=".making-", dir=target)
        try:
            make_missing(work, target)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
