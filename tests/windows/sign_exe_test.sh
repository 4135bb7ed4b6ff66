#!/usr/bin/env bash
# tools/sign-exe against a throwaway code-signing authority and a loopback
# timestamp server: its usage errors, that what it signs verifies against
# that authority only and stops verifying once a byte changes, that the
# password never shows, and that a failure writes nothing.
#
#   sign_exe_test.sh EXE SIGNED
#
# Leaves SIGNED: a signed, timestamped and verified copy of EXE, for the tests
# that run it.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: sign_exe_test.sh EXE SIGNED" >&2; exit 2; }
exe="$(realpath "$1")"
signed_result="$(realpath -m "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../tools/sign-exe"
timestamp_server="$here/../support/timestamp_server.py"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# --- A throwaway authority, a code signer and a timestamp authority under it,
# and a second authority that signed none of them.
python3 "$here/../support/make_pki.py" --signing "$work"
quiet() { "$@" >/dev/null 2>&1 || { echo "setup failed: $*" >&2; "$@"; exit 1; }; }

export SIGN_TEST_PASSWORD="open sesame $RANDOM$RANDOM"
printf '%s\n' "$SIGN_TEST_PASSWORD" > password.txt
quiet openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
  -passout env:SIGN_TEST_PASSWORD -out signer.p12
quiet openssl pkey -in signer.key -aes256 -passout env:SIGN_TEST_PASSWORD -out signer-locked.key

python3 "$timestamp_server" "$work" port &
server_pid=$!
for _ in $(seq 300); do [ -s port ] && break; kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
[ -s port ] || { echo "setup failed: the timestamp server did not start" >&2; exit 1; }
timestamp="http://127.0.0.1:$(cat port)/"

# Every osslsigncode command line that sign-exe runs is noted in calls.log,
# and the last one's environment in environment.log.
mkdir bin
cat > bin/osslsigncode <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$work/calls.log"
env > "$work/environment.log"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x bin/osslsigncode
export PATH="$work/bin:$PATH"

# Runs sign-exe, keeping its status and what it printed (both streams) in
# $status and $said; all of its output is collected in said.log.
sign() {
  set +e
  said="$("$tool" "$@" 2>&1)"
  status=$?
  set -e
  printf '%s\n' "$said" >> said.log
}
expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1; it said: $said"
}
verify() { osslsigncode verify -CAfile "$1" -TSA-CAfile ca.pem -in "$2" > verify.log 2>&1; }
digest() { sha256sum "$1" | cut -d' ' -f1; }
# True when sign-exe left no scratch folder in the given folder.
no_scratch() { ! compgen -G "$1/.sign-exe.*" > /dev/null; }

mkdir out
cp "$exe" program.exe
program_digest="$(digest program.exe)"

# --- Bad usage: status 2, the program untouched, nothing written.
unset NOT_SET_ANYWHERE
usage_cases=(
  ""
  "--pkcs12 signer.p12 --password-env SIGN_TEST_PASSWORD"
  "--pkcs12 signer.p12 --password-env SIGN_TEST_PASSWORD program.exe program.exe"
  "--pkcs12 signer.p12 --cert signer.pem --key signer.key program.exe"
  "--cert signer.pem program.exe"
  "--key signer.key program.exe"
  "--pkcs12 missing.p12 program.exe"
  "--pkcs12 signer.p12 missing.exe"
  "--pkcs12 signer.p12 --password secret program.exe"
  "--pkcs12 signer.p12 --password-env NOT_SET_ANYWHERE program.exe"
  "--pkcs12 signer.p12 --password-env SIGN_TEST_PASSWORD --password-file password.txt program.exe"
  "--pkcs12 signer.p12 --password-file missing.txt program.exe"
  "--pkcs12 signer.p12 --output no-such-folder/signed.exe program.exe"
  "--pkcs12 signer.p12 --timestamp program.exe"
  "--pkcs12 signer.p12 --sha1 program.exe"
)
for arguments in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086 # each case is a list of words
  sign --output out/usage.exe $arguments
  expect_status 2 "sign-exe $arguments"
  [[ "$said" == *"usage: sign-exe"* ]] || fail "sign-exe $arguments: no usage text"
done
[ "$(digest program.exe)" = "$program_digest" ] || fail "a usage error changed the program"
[ -z "$(ls -A out)" ] || fail "a usage error wrote into out/: $(ls -A out)"
[ ! -e calls.log ] || fail "a usage error ran osslsigncode"

# --- No osslsigncode: said plainly, nothing written.
set +e
said="$(PATH="$work/no-bin" "$BASH" "$tool" --pkcs12 signer.p12 --output out/none.exe program.exe 2>&1)"
status=$?
set -e
expect_status 1 "without osslsigncode"
[[ "$said" == *"osslsigncode is missing"* ]] || fail "without osslsigncode it said: $said"

# --- Signing fails: a wrong password, an unreachable timestamp server.
export WRONG_PASSWORD="not the password"
sign --pkcs12 signer.p12 --password-env WRONG_PASSWORD --output out/wrong.exe program.exe
expect_status 1 "a wrong password"
sign --pkcs12 signer.p12 --password-env SIGN_TEST_PASSWORD --timestamp http://127.0.0.1:1/ \
  --output out/unstamped.exe program.exe
expect_status 1 "an unreachable timestamp server"
cp program.exe in-place.exe
sign --cert signer.pem --key signer-locked.key --password-env WRONG_PASSWORD in-place.exe
expect_status 1 "a wrong key password, in place"
[ "$(digest in-place.exe)" = "$program_digest" ] || fail "a failed signing in place changed the program"
[ -z "$(ls -A out)" ] || fail "a failed signing left files: $(ls -A out)"
no_scratch . || fail "a failed signing in place left its scratch folder"

# --- PKCS#12, password from the environment, no timestamp: a warning, and a
# signature that only the authority behind it verifies.
sign --pkcs12 signer.p12 --password-env SIGN_TEST_PASSWORD --output out/p12.exe program.exe
expect_status 0 "PKCS#12 with the password from the environment"
! grep -q '^SIGN_TEST_PASSWORD=' environment.log || fail "osslsigncode inherited the password's variable"
[[ "$said" == *"warning: no --timestamp"*"expire with the certificate"* ]] || fail "no warning without a timestamp: $said"
[ "$(digest program.exe)" = "$program_digest" ] || fail "signing to --output changed the program"
verify ca.pem out/p12.exe || fail "the PKCS#12 signature does not verify: $(cat verify.log)"
grep -q "Subject: /O=Kelvra Tests/CN=Kelvra Test Publisher" verify.log || fail "not signed by the test publisher"
! verify other-ca.pem out/p12.exe || fail "the signature verifies against an authority that did not sign it"

# --- Certificate and locked key, password from a file, timestamped, in place.
sign --cert signer.pem --key signer-locked.key --password-file password.txt --timestamp "$timestamp" in-place.exe
expect_status 0 "certificate and key with the password from a file"
[[ "$said" != *warning* ]] || fail "a warning though timestamped: $said"
verify ca.pem in-place.exe || fail "the timestamped signature does not verify: $(cat verify.log)"
grep -q "Timestamp Server Signature verification: ok" verify.log || fail "no verified timestamp: $(cat verify.log)"
[ -x in-place.exe ] || fail "signing in place lost the execute permission"
no_scratch . || fail "signing in place left its scratch folder"

# --- One byte changed anywhere in the signed program: verification fails.
cp in-place.exe tampered.exe
middle=$(($(stat -c %s tampered.exe) / 2))
byte="$(od -An -tu1 -j "$middle" -N1 tampered.exe | tr -d ' ')"
printf '%b' "\\$(printf '%03o' $((byte ^ 1)))" | dd of=tampered.exe bs=1 seek="$middle" conv=notrunc status=none
cmp -s in-place.exe tampered.exe && fail "the tampered copy is no different"
! verify ca.pem tampered.exe || fail "a tampered program still verifies"

# --- The password: never on osslsigncode's command line, never printed.
[ -s calls.log ] || fail "osslsigncode was never run"
grep -qF "$SIGN_TEST_PASSWORD" calls.log && fail "the password was on osslsigncode's command line"
grep -qF "$SIGN_TEST_PASSWORD" said.log && fail "sign-exe printed the password"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
mkdir -p "$(dirname "$signed_result")"
cp in-place.exe "$signed_result.tmp"
mv -f "$signed_result.tmp" "$signed_result"
echo "sign-exe: all checks passed; signed program: $signed_result"
