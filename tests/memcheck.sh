#!/usr/bin/env bash
# Runs the Linux program of the test build under valgrind's memcheck through
# whole runs against the loopback test server: an update with digest check, a
# run with the jar up to date, an update whose jar fails the digest check, an
# update cut off at 60 % and the run that continues it, an update that moves
# only the changed entry of the jar (a delta), and with the program that has
# the test release keys built in, a signed update, one signed by another key,
# and a copy of the program that updates itself to its signed next release.
# Fails on any memory error, on a definite or indirect leak, and when a run
# did not do its job.
#   tests/memcheck.sh BUILD-FOLDER
# The memcheck test of the Linux build (tests/CMakeLists.txt): a test server
# must be serving KELVRA_TEST_WEBROOT on the build's test port, whose files
# it replaces.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
web=${KELVRA_TEST_WEBROOT:?the web root of the test server}

valgrind=$(command -v valgrind) || { echo "memcheck: valgrind is missing; scripts/install-deps.sh installs it" >&2; exit 1; }

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
port=$(cached KELVRA_TEST_PORT)
name=$(cached KELVRA_OUTPUT_NAME)
# The test server, as a maker names their host to the publishing tools.
host=(--host "localhost:$port" --ca-file "$(cached KELVRA_TEST_PKI_DIR)/ca.pem")
unsigned_program=$build/loopback/$name
signed_program=$build/loopback-signed/$name
next_program=$build/loopback-signed-next/$name
fake_java=$build/tests/fake_java
for file in "$unsigned_program" "$signed_program" "$next_program" "$fake_java"; do
  [ -x "$file" ] || { echo "memcheck: $file is missing; build the tests first" >&2; exit 1; }
done

scratch=$build/memcheck
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/home" "$web"
find "$web" -mindepth 1 -delete

# The programs run as copies under a file name of their own: a run ends the
# other processes of its program's file name, and end-to-end runs of the
# program's own file name go on beside these.
# own_copy PROGRAM FOLDER: prints the path of PROGRAM's copy in FOLDER.
own_copy() {
  mkdir -p "$scratch/$2"
  cp "$1" "$scratch/$2/kelvra-launcher-memcheck"
  echo "$scratch/$2/kelvra-launcher-memcheck"
}

cp "$fake_java" "$scratch/bin/java"
install_dir=$scratch/home/.local/share/Kelvra_Launcher
mkdir -p "$install_dir"

# make_jar FILE SIZE [CHANGED]: a jar whose payload is eight entries of SIZE
# blocks of 256 bytes in all; CHANGED makes the first entry's bytes other ones.
make_jar() {
  python3 - "$@" <<'PY'
import sys, zipfile
blocks = int(sys.argv[2]) // 8
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as jar:
    jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: Main\n")
    jar.writestr("Main.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x34")
    for entry in range(8):
        payload = bytes(range(256)) * blocks
        if entry == 0 and len(sys.argv) > 3:
            payload = payload[::-1]
        jar.writestr("payload-%d.bin" % entry, payload)
PY
}
make_jar "$scratch/old.jar" 16
make_jar "$scratch/new.jar" 4096
make_jar "$scratch/changed.jar" 4096 changed
cp "$scratch/old.jar" "$install_dir/kelvralauncher_1.0.0.jar"

runs=0
failures=0
# memcheck_run NAME CHECK: one run of $program; CHECK is a function that
# tests what the run must have left behind. Every run must start the launcher.
memcheck_run() {
  local name=$1 log=$scratch/$1.valgrind.log status=0
  shift
  runs=$((runs + 1))
  rm -f "$scratch/bin/launches.log"
  env -i HOME="$scratch/home" PATH="$scratch/bin" LANG=C.UTF-8 USER=kelvra \
    "$valgrind" --quiet --error-exitcode=42 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --log-file="$log" "$program" \
    >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
  if [ "$status" -eq 0 ] && [ ! -s "$log" ] && "$@" && [ -s "$scratch/bin/launches.log" ]; then
    echo "memcheck $name: clean"
  else
    echo "memcheck $name: FAILED (status $status)"
    cat "$log" "$scratch/$name.out" "$scratch/$name.err" 2>/dev/null || true
    failures=$((failures + 1))
  fi
}

program=$(own_copy "$unsigned_program" unsigned)
python3 tools/publish-launcher "${host[@]}" "$scratch/new.jar" 2.0.0 "$web" >/dev/null
updated() { cmp -s "$scratch/new.jar" "$install_dir/kelvralauncher_2.0.0.jar"; }
memcheck_run update updated
not_downloaded() { ! grep -q '^Updating' "$scratch/up_to_date.out"; }
memcheck_run up_to_date not_downloaded

# A jar that does not match the manifest's digest: refused, the installed one starts.
python3 tools/publish-launcher "${host[@]}" "$scratch/new.jar" 3.0.0 "$web" >/dev/null
cp "$scratch/old.jar" "$web/launcher/releases/kelvralauncher_3.0.0.jar"
refused() { [ ! -e "$install_dir/kelvralauncher_3.0.0.jar" ] && grep -q 'Failed to download' "$scratch/refused_jar.err"; }
memcheck_run refused_jar refused

# A download cut off at 60 %: the part stays; the next run asks for the rest.
# The jar installed then is too small to build the new one from: the whole
# jar is fetched, as on a first install.
rm "$install_dir/kelvralauncher_2.0.0.jar"
python3 tools/publish-launcher "${host[@]}" "$scratch/new.jar" 3.1.0 "$web" >/dev/null
echo cut-60 >"$web/launcher/releases/kelvralauncher_3.1.0.jar.mode"
part=$install_dir/kelvralauncher_3.1.0.jar.part
kept() { [ -s "$part" ] && [ -s "$part.meta" ] && grep -q 'Failed to download' "$scratch/cut_off.err"; }
memcheck_run cut_off kept
rm "$web/launcher/releases/kelvralauncher_3.1.0.jar.mode"
continued() {
  cmp -s "$scratch/new.jar" "$install_dir/kelvralauncher_3.1.0.jar" && [ ! -e "$part" ] && [ ! -e "$part.meta" ] &&
    grep -q "Range: bytes=$(($(stat -c %s "$scratch/new.jar") * 6 / 10))-" "$web/requests.log"
}
memcheck_run resumed continued

# A release that differs from the installed one in one entry: the rest is
# copied from the installed jar.
python3 tools/publish-launcher "${host[@]}" "$scratch/changed.jar" 3.2.0 "$web" >/dev/null
by_delta() {
  cmp -s "$scratch/changed.jar" "$install_dir/kelvralauncher_3.2.0.jar" &&
    grep -q ' delta: reused .* from v3.1.0, fetched ' "$install_dir/bootstrapper.log"
}
memcheck_run delta by_delta

# Signed releases: the signature verifies, then one by a key the program does not know.
program=$(own_copy "$signed_program" signed)
# publish_signed KEY VERSION [OPTION...]
publish_signed() {
  python3 tools/publish-launcher "${host[@]}" --sign-key "tests/support/keys/$1" "${@:3}" \
    "$scratch/new.jar" "$2" "$web" >/dev/null
}
publish_signed release-a.pem 4.0.0
signed() { cmp -s "$scratch/new.jar" "$install_dir/kelvralauncher_4.0.0.jar"; }
memcheck_run signed_update signed
publish_signed other.pem 5.0.0 --new-key tests/support/keys/other-public.pem
not_signed() { [ ! -e "$install_dir/kelvralauncher_5.0.0.jar" ] && grep -q 'Failed to check' "$scratch/signed_by_another_key.err"; }
memcheck_run signed_by_another_key not_signed

# The program updates itself: a copy of its own, since the update replaces its file.
program=$(own_copy "$signed_program" self_update)
python3 tools/publish-bootstrapper --platform linux "${host[@]}" \
  --sign-key tests/support/keys/release-a.pem "$next_program" 1.0.1 "$web" >/dev/null
self_updated() { cmp -s "$next_program" "$program" && grep -q '^Bootstrapper updated' "$scratch/self_update.out"; }
memcheck_run self_update self_updated

echo "memcheck: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
