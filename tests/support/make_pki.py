#!/usr/bin/env python3
"""Makes the certificates of the test HTTPS server with the openssl command line.

make_pki.py DIR writes, once (nothing is done when DIR/ca.pem exists):
  ca.pem, ca.key                      the test authority the tests trust
  server.pem, server.key              localhost, signed by the test authority
  untrusted-ca.pem, untrusted-ca.key  a second authority nobody trusts
  untrusted-server.pem/.key           localhost, signed by the untrusted one
Everything is made in a scratch folder and moved in with ca.pem last, so a
half-made DIR is never taken as complete.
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


def make_authority(work, config, name, common_name):
    key = os.path.join(work, name + ".key")
    make_key(key)
    openssl("req", "-new", "-x509", "-config", config, "-extensions", "authority",
            "-key", key, "-subj", "/O=Kelvra Tests/CN=" + common_name,
            "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-out", os.path.join(work, name + ".pem"))


def make_localhost(work, config, name, authority):
    key = os.path.join(work, name + ".key")
    request = os.path.join(work, name + ".csr")
    make_key(key)
    openssl("req", "-new", "-config", config, "-key", key,
            "-subj", "/O=Kelvra Tests/CN=localhost", "-out", request)
    openssl("x509", "-req", "-in", request, "-sha256", "-days", DAYS, "-set_serial", serial(),
            "-CA", os.path.join(work, authority + ".pem"),
            "-CAkey", os.path.join(work, authority + ".key"),
            "-extfile", config, "-extensions", "localhost",
            "-out", os.path.join(work, name + ".pem"))
    os.remove(request)


def make_all(work):
    config = os.path.join(work, "openssl.cnf")
    with open(config, "w") as out:
        out.write(CONFIG)
    make_authority(work, config, "ca", "Kelvra Test Authority")
    make_localhost(work, config, "server", "ca")
    make_authority(work, config, "untrusted-ca", "Kelvra Untrusted Authority")
    make_localhost(work, config, "untrusted-server", "untrusted-ca")
    os.remove(config)


def move_in(work, target):
    names = sorted(os.listdir(work), key=lambda name: name == "ca.pem")
    for name in names:
        os.replace(os.path.join(work, name), os.path.join(target, name))


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: make_pki.py DIR")
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(target, "ca.pem")):
            return
        work = tempfile.mkdtemp(prefix=".making-", dir=target)
        try:
            make_all(work)
            move_in(work, target)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
