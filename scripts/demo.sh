#!/usr/bin/env bash
# The demo, on a fresh Debian 12 machine as root: makes a demo release key,
# builds the program (1.0.0) and its next release (1.0.1) for a loopback
# update server with its public key, serves a small demo launcher from nginx
# over HTTPS with a demo certificate authority, and runs a user's copy of the
# program nine times from a fresh start: the first install (1.0.0), an
# update (1.0.1), a run with nothing to update, a run offered a release
# (1.0.2) signed by another key, which it refuses, a run offered a signed
# release whose manifest has expired, which it refuses too, then, with the
# program's own release 1.0.1 published, a run in which the program updates
# itself and a run of the new program; then a run offered 1.0.2 staged at
# rollout 0 %, not offered to it yet, and, the rollout raised to 100 %, a run
# that installs it; then a broken release 1.0.3 (a jar whose main ends with
# status 1): the run that installs it sees its first start fail and starts
# 1.0.2 instead, and the next run neither downloads nor starts it. Then a good
# release 1.0.4 at 100 %, a broken release 1.0.5 staged at 50 % over it (1.0.4
# is then the previous release, in previous.json), and Linux installs with
# their install ids planted on each side of the cut: an installed one inside
# takes 1.0.5, falls back and reports that its first start failed; one outside
# is not offered it; a new user's first install outside the cut takes the
# previous release, 1.0.4; and a new user's first install inside takes 1.0.5,
# sees it fail and ends on 1.0.4. tools/release-health reads nginx's access
# log and halts the rollout, and the next run of the install outside is not
# offered it. Last, for a user with no Java at all (Linux): the machine's JDK,
# made a JRE with jlink, is published as the maker's Java runtime, and a fresh
# install run where no Java can be found (an empty folder of Java
# installations, no JAVA_HOME, no java on the PATH) installs it and starts the
# demo launcher with it. Every manifest is published with a serial and an
# expiry. Each run must end with
# status 0, print the expected lines and start the jar it should. The Linux
# program starts it with the real java, which notes its version in the
# launcher's log. Where Wine is installed the Windows program makes the same
# eleven runs, with a stand-in for javaw (told to end the broken jar's start
# with status 1), from the program that the setup program built by
# tools/build-installer installed silently; after its own update, the
# installed apps' entry gives its new version.
# Exits 0 only when every run did what it should.
set -euo pipefail
cd "$(dirname "$0")/.."

PORT=48600
DEMO=$PWD/build/demo
PKI=$DEMO/pki
# The maker's release key pair: the private key signs each release (and never
# goes to the update server), the programs carry the public key.
RELEASE_KEY=$DEMO/keys/release-key.pem
RELEASE_PUBLIC_KEY=$DEMO/keys/release-public.pem
# A key the programs do not know, as an attacker who controls the server has.
OTHER_KEY=$DEMO/keys/other-key.pem
OTHER_PUBLIC_KEY=$DEMO/keys/other-public.pem
JAVA_BUILD=$DEMO/java
WEBROOT=$DEMO/www
NGINX_PREFIX=$DEMO/nginx

LINUX_BUILD=$DEMO/linux
# The program's next release, 1.0.1: built first in the same build folder,
# whose second build (1.0.0) then only makes its settings and links again,
# and kept here.
LINUX_NEXT_BUILD=$DEMO/linux-next
WINDOWS_NEXT_BUILD=$DEMO/windows-next
NEXT_VERSION=1.0.1
# Where the user keeps the program: a copy that updates itself.
USER_PROGRAMS=$DEMO/programs
LINUX_HOME=$DEMO/home
LINUX_INSTALL_DIR=$LINUX_HOME/.local/share/Kelvra_Launcher
LAUNCHER_LOG=$LINUX_INSTALL_DIR/demo-launcher.log
START_WAIT_SECONDS=10
# The good release that becomes the previous one, the broken release whose
# rollout its reports halt, and the percentages.
PREVIOUS_VERSION=1.0.4
HEALTH_VERSION=1.0.5
HEALTH_ROLLOUT=50
# The good release that the run of a user without Java installs.
RUNTIME_RUN_VERSION=1.0.6
HALT_ABOVE=10

WINDOWS_BUILD=$DEMO/windows
WINE_PREFIX=$DEMO/wineprefix
WINE_USER=kelvra
WINDOWS_INSTALL_DIR=$WINE_PREFIX/drive_c/users/$WINE_USER/Kelvra_Launcher
# The setup program of the Windows program, where it installs the program, and its uninstall entry.
SETUP_FOLDER=$DEMO/setup
WINDOWS_PROGRAM_FOLDER=$WINE_PREFIX/drive_c/users/$WINE_USER/AppData/Local/Programs/Kelvra\ Launcher
UNINSTALL_ENTRY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvraLauncher'
# Stand-ins for java.exe and javaw.exe: they answer -version and note each
# start in launches.log (the real java cannot be started from Wine).
WINE_JAVA=$DEMO/wine-java
WINE_LAUNCHES=$WINE_JAVA/launches.log

START="Starting application..."
REAP="Getting rid of existing instances..."
LAUNCH="Bootsrapper is now launching the java launcher..."
BYE="Cya!"
UPDATED="Launcher updated successfully."
CHECK_FAILED="Failed to check for updates. Please check your internet connection."
SELF_UPDATING="Updating bootstrapper from v1.0.0 to v$NEXT_VERSION"
SELF_UPDATED="Bootstrapper updated; the new version starts next time."

NGINX_PID=
WINE_STARTED=
PROBLEMS=()

section() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }
problem() { echo "PROBLEM: $*"; PROBLEMS+=("$*"); }
with_wine() { command -v wine >/dev/null; }

install_dependencies() {
  local extra=(nginx openssl)
  if ! command -v java >/dev/null || ! command -v javac >/dev/null || ! command -v jar >/dev/null; then
    extra+=(default-jdk-headless)
  fi
  bash scripts/install-deps.sh "${extra[@]}"
}

make_release_keys() {
  rm -rf "$DEMO/keys"
  mkdir -p "$DEMO/keys"
  (
    umask 077
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$RELEASE_KEY"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$OTHER_KEY"
  )
  openssl pkey -in "$RELEASE_KEY" -pubout -out "$RELEASE_PUBLIC_KEY"
  openssl pkey -in "$OTHER_KEY" -pubout -out "$OTHER_PUBLIC_KEY"
  echo "private key (signs releases): $RELEASE_KEY"
  echo "public key (built into the programs): $RELEASE_PUBLIC_KEY"
  sed 's/^/    /' "$RELEASE_PUBLIC_KEY"
}

# build_linux_program FOLDER VERSION
build_linux_program() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_TESTS=OFF \
    -DKELVRA_UPDATE_HOST="localhost:$PORT" -DKELVRA_CA_FILE="$PKI/ca.pem" -DKELVRA_RELEASE_KEYS="$RELEASE_PUBLIC_KEY" \
    -DKELVRA_BOOTSTRAPPER_VERSION="$2"
  cmake --build "$1" --parallel "$(nproc)"
}

# build_windows_program FOLDER VERSION [TARGET...]: the exe and, from its
# tests, the stand-in for Java, the tool that trusts the demo authority in the
# Wine prefix and the one that reads the exe's version resource.
build_windows_program() {
  local folder=$1 version=$2
  shift 2
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DKELVRA_UPDATE_HOST="localhost:$PORT" \
    -DKELVRA_RELEASE_KEYS="$RELEASE_PUBLIC_KEY" -DKELVRA_BOOTSTRAPPER_VERSION="$version"
  cmake --build "$folder" --parallel "$(nproc)" --target kelvra_launcher "$@"
}

# keep_next_release PROGRAM FOLDER: a copy of the next release's program.
keep_next_release() {
  rm -rf "$2"
  mkdir -p "$2"
  cp "$1" "$2/"
}

# launcher_jar VERSION [MAIN CLASS]: the demo launcher with VERSION in its
# manifest, built once; the broken release has BrokenLauncher as its main class.
launcher_jar() {
  local version=$1 main=${2:-DemoLauncher} jar=$JAVA_BUILD/demo-launcher-$1.jar
  if [ ! -f "$jar" ]; then
    [ -d "$JAVA_BUILD/classes" ] || javac -d "$JAVA_BUILD/classes" demo/launcher/kelvra/demo/*.java >&2
    printf 'Implementation-Version: %s\n' "$version" > "$JAVA_BUILD/manifest-$version.txt"
    jar --create --file "$jar" --main-class "kelvra.demo.$main" \
      --manifest "$JAVA_BUILD/manifest-$version.txt" -C "$JAVA_BUILD/classes" . >&2
  fi
  echo "$jar"
}

# publish VERSION [KEY [OPTION...]]: publishes the demo launcher VERSION signed
# with KEY, by default the demo release key, with the serial after the
# published one and an expiry 90 days on, unless the options say otherwise.
# The jar is the one launcher_jar built last for VERSION. A signature by the
# demo key is checked against the programs' public key; the other key is
# given as a new key on purpose, as an attacker's copy of the tool would.
publish() {
  local version=$1 key=${2:-$RELEASE_KEY} keys=(--release-keys "$RELEASE_PUBLIC_KEY")
  shift $(( $# < 2 ? $# : 2 ))
  [ "$key" = "$RELEASE_KEY" ] || keys=(--new-key "$OTHER_PUBLIC_KEY")
  section "Publishing the demo launcher $version, signed with $(basename "$key")${*:+ ($*)}"
  tools/publish-launcher --host "localhost:$PORT" --ca-file "$PKI/ca.pem" --sign-key "$key" "${keys[@]}" "$@" \
    "$(launcher_jar "$version")" "$version" "$WEBROOT"
  sed 's/^/    /' "$WEBROOT/launcher/latest.json"
  if [ -f "$WEBROOT/launcher/previous.json" ]; then
    echo "  previous.json:"
    sed 's/^/    /' "$WEBROOT/launcher/previous.json"
  fi
}

# publish_bootstrapper PLATFORM: publishes the program's next release for the
# platform, signed with the demo release key. The demo has no code-signing
# certificate: its Windows program goes out without an Authenticode
# signature, which the tool publishes only when told so.
publish_bootstrapper() {
  section "Publishing the $1 bootstrapper $NEXT_VERSION, signed with $(basename "$RELEASE_KEY")"
  local unsigned=()
  [ "$1" = linux ] || unsigned=(--unsigned-exe)
  tools/publish-bootstrapper --platform "$1" --host "localhost:$PORT" --ca-file "$PKI/ca.pem" "${unsigned[@]}" \
    --sign-key "$RELEASE_KEY" "$NEXT_PROGRAM" "$NEXT_VERSION" "$WEBROOT"
  sed 's/^/    /' "$WEBROOT/launcher/bootstrapper-$1.json"
}

server_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
}

start_nginx() {
  section "Starting the update server"
  if server_answers; then
    echo "Port $PORT is already in use; stop what listens there and run the demo again." >&2
    exit 1
  fi
  rm -rf "$NGINX_PREFIX"
  mkdir -p "$NGINX_PREFIX/logs" "$NGINX_PREFIX/temp"
  sed -e "s|@USER@|$(id -un)|; s|@GROUP@|$(id -gn)|" -e "s|@PREFIX@|$NGINX_PREFIX|g" \
    -e "s|@PORT@|$PORT|g; s|@PKI@|$PKI|g; s|@WEBROOT@|$WEBROOT|g" \
    demo/nginx.conf.in > "$NGINX_PREFIX/nginx.conf"
  nginx -p "$NGINX_PREFIX" -c "$NGINX_PREFIX/nginx.conf" -e "$NGINX_PREFIX/logs/error.log" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    if server_answers; then
      echo "nginx (process $NGINX_PID) serves $WEBROOT on https://localhost:$PORT/"
      return
    fi
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "nginx did not start; its log:" >&2
  cat "$NGINX_PREFIX/logs/error.log" >&2 || true
  exit 1
}

stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  kill -TERM "$NGINX_PID" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  echo "nginx stopped."
  NGINX_PID=
}

# Ends the demo prefix's Wine server and whatever still runs in that prefix.
stop_wine() {
  [ -n "$WINE_STARTED" ] || return 0
  WINEPREFIX="$WINE_PREFIX" wineserver -k 2>/dev/null || true
  WINE_STARTED=
}

stop_everything() {
  stop_nginx
  stop_wine
}

line_count() {
  if [ -f "$1" ]; then wc -l < "$1"; else echo 0; fi
}

# wait_for_lines FILE BEFORE: waits a few seconds for lines after the first
# BEFORE ones, and prints them.
wait_for_lines() {
  local file=$1 before=$2 waited=0
  while [ "$(line_count "$file")" -le "$before" ] && [ "$waited" -lt $((START_WAIT_SECONDS * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  tail -n +"$((before + 1))" "$file" 2>/dev/null || true
}

windows_path() {
  local path="Z:$1"
  echo "${path//\//\\}"
}

# wine_env COMMAND...: the command in the demo's Wine prefix, laid out without
# randomness (setarch -R): in a process laid out at random, Wine now and then
# finds the fixed address of memory every Windows process has taken, and
# ends the process at once.
wine_env() {
  env WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    WINEPATH="$(windows_path "$WINE_JAVA")" USER="$WINE_USER" setarch -R "$@"
}

# user_copy BUILT: a copy of the built program in the user's programs folder,
# as a user keeps it (the program replaces this copy when it updates itself).
user_copy() {
  PROGRAM=$USER_PROGRAMS/$(basename "$1")
  PROGRAM_FOLDER=$USER_PROGRAMS
  rm -rf "$USER_PROGRAMS"
  mkdir -p "$USER_PROGRAMS"
  cp "$1" "$PROGRAM"
  echo "The user's copy of the program: $PROGRAM"
}

# install_with_setup BUILT: the setup program of the built Windows program,
# built by tools/build-installer and run silently in the demo's profile, from
# which an install of an earlier demo is taken away first. The program runs
# from where it installed it.
install_with_setup() {
  section "Building the setup program of $1"
  rm -rf "$SETUP_FOLDER"
  mkdir -p "$SETUP_FOLDER"
  tools/build-installer --publisher "Kelvra Demo" "$1" "$SETUP_FOLDER"
  local setup
  setup=$(ls "$SETUP_FOLDER"/KelvraLauncherSetup-*.exe)
  wine_env wine reg delete "$UNINSTALL_ENTRY" /f > /dev/null 2>&1 || true
  rm -rf "$WINDOWS_PROGRAM_FOLDER"
  echo "\$ $setup /S"
  local status=0
  wine_env wine "$setup" /S || status=$?
  [ "$status" -eq 0 ] || problem "the setup program ended with status $status"
  PROGRAM=$WINDOWS_PROGRAM_FOLDER/KelvraLauncher.exe
  PROGRAM_FOLDER=$WINDOWS_PROGRAM_FOLDER
  cmp -s "$1" "$PROGRAM" || problem "the setup program did not install $1 as $PROGRAM"
  echo "The installed program: $PROGRAM"
  expect_entry_version 1.0.0
}

# expect_entry_version VERSION: the uninstall entry gives the version.
expect_entry_version() {
  local said
  said=$(wine_env wine reg query "$UNINSTALL_ENTRY" /v DisplayVersion | tr -d '\r' | awk '/DisplayVersion/ {print $3}')
  echo "The installed apps' entry: DisplayVersion $said"
  [ "$said" = "$1" ] || problem "the uninstall entry gives version ${said:-none}, not $1"
}

prepare_linux() {
  section "The Linux program, with a fresh home folder"
  user_copy "$LINUX_BUILD/kelvra-launcher"
  NEXT_PROGRAM=$LINUX_NEXT_BUILD/kelvra-launcher
  INSTALL_DIR=$LINUX_INSTALL_DIR
  rm -rf "$LINUX_HOME"
  mkdir -p "$LINUX_HOME"
}

prepare_windows() {
  section "The Windows program under Wine, with a fresh profile and an empty update server"
  NEXT_PROGRAM=$WINDOWS_NEXT_BUILD/KelvraLauncher.exe
  INSTALL_DIR=$WINDOWS_INSTALL_DIR
  rm -rf "$WINE_JAVA"
  mkdir -p "$WINE_JAVA"
  cp "$WINDOWS_BUILD/tests/fake_java.exe" "$WINE_JAVA/java.exe"
  cp "$WINDOWS_BUILD/tests/fake_java.exe" "$WINE_JAVA/javaw.exe"
  WINE_STARTED=yes
  echo "Trusting the demo authority in $WINE_PREFIX"
  if ! wine_env wine "$WINDOWS_BUILD/tests/trust_ca.exe" "$(windows_path "$PKI/ca.pem")" > "$DEMO/trust.log" 2>&1; then
    cat "$DEMO/trust.log"
    problem "the demo authority could not be trusted in the Wine prefix"
  fi
  # The prefix's server stays between the runs (stop_wine ends it): a new one
  # takes seconds to start.
  WINEPREFIX="$WINE_PREFIX" wineserver -k 2>/dev/null || true
  WINEPREFIX="$WINE_PREFIX" wineserver -w 2>/dev/null || true
  WINEPREFIX="$WINE_PREFIX" wineserver -p
  rm -rf "$WINDOWS_INSTALL_DIR"
  install_with_setup "$WINDOWS_BUILD/KelvraLauncher.exe"
  echo "The update server starts empty again: $WEBROOT/launcher removed"
  rm -rf "$WEBROOT/launcher"
}

run_linux_program() {
  if [ -n "${WITHOUT_JAVA:-}" ]; then
    # No Java anywhere the program looks: /usr/lib/jvm empty (a mount of this
    # run's own), no JAVA_HOME, and a PATH of an empty folder.
    mkdir -p "$DEMO/no-java-bin"
    unshare --mount sh -c 'mount -t tmpfs none /usr/lib/jvm && exec "$@"' sh \
      env -u XDG_DATA_HOME -u JAVA_HOME HOME="$LINUX_HOME" PATH="$DEMO/no-java-bin" "$PROGRAM"
    return
  fi
  env -u XDG_DATA_HOME HOME="$LINUX_HOME" "$PROGRAM"
}

run_windows_program() {
  wine_env wine "$PROGRAM"
}

# The version the program's file says it is: what --version prints (Linux),
# the FileVersion of its version resource (Windows).
linux_program_version() {
  "$PROGRAM" --version
}

windows_program_version() {
  wine_env wine "$WINDOWS_BUILD/tests/version_info.exe" "$(windows_path "$PROGRAM")" | tr -d '\r' | cut -d' ' -f1
}

# expect_program VERSION: the user's copy of the program is that release.
expect_program() {
  local platform=$1 version=$2 built=$3 said
  said=$("${platform}_program_version")
  echo "The program's file $PROGRAM says it is version $said"
  [ "$said" = "$version" ] || problem "$platform: the program's file says $said, not $version"
  cmp -s "$PROGRAM" "$built" || problem "$platform: the program's file is not the build of $version"
}

# expect_linux_start BEFORE VERSION: the line that the demo launcher VERSION,
# started with the real java, appends to its log after BEFORE lines.
expect_linux_start() {
  local new
  new=$(wait_for_lines "$LAUNCHER_LOG" "$1")
  echo "new line in demo-launcher.log:"
  printf '  %s\n' "$new"
  if [[ $new == *$'\n'* || $new != "Kelvra demo launcher $2 started at "?* ]]; then
    problem "no single new log line of the demo launcher $2 within $START_WAIT_SECONDS s"
  fi
}

# expect_windows_start BEFORE VERSION: the start of the jar VERSION that the
# stand-in for javaw noted after BEFORE lines.
expect_windows_start() {
  local new jar="C:\\users\\$WINE_USER\\Kelvra_Launcher\\kelvralauncher_$2.jar"
  new=$(wait_for_lines "$WINE_LAUNCHES" "$1")
  echo "javaw.exe started with:"
  printf '  %s\n' "${new//$'\t'/ }"
  if [ "$new" != "javaw.exe"$'\t'"-jar"$'\t'"$jar"$'\t'"--dir"$'\t'"${jar%\\*}" ]; then
    problem "javaw.exe was not started once with $jar"
  fi
}

# run_and_check PLATFORM TITLE VERSION EXPECTED_LINE...: runs the program and
# checks its status, its output, the installed jar and the start of it (after
# EARLIER_STARTS other starts in the same run, none by default).
run_and_check() {
  local platform=$1 title="$1, $2" version=$3
  shift 3
  section "$title"
  local log status=0 out=$DEMO/run.out err=$DEMO/run.err
  if [ "$platform" = linux ]; then log=$LAUNCHER_LOG; else log=$WINE_LAUNCHES; fi
  local before
  before=$(($(line_count "$log") + ${EARLIER_STARTS:-0}))
  echo "\$ $PROGRAM"
  ("run_${platform}_program") > "$out" 2> "$err" || status=$?
  sed -i 's/\r$//' "$out" "$err"
  sed 's/^/  | /' "$out"
  if [ -s "$err" ]; then
    echo "  standard error:"
    sed 's/^/  ! /' "$err"
  fi
  echo "  exit status $status"
  [ "$status" -eq 0 ] || problem "$title: exit status $status"
  if [ "$(cat "$out")" != "$(printf '%s\n' "$@")" ]; then
    problem "$title: the output differs from the expected lines:"
    printf '  > %s\n' "$@"
  fi
  if ! cmp -s "$INSTALL_DIR/kelvralauncher_$version.jar" "$(launcher_jar "$version")"; then
    problem "$title: $INSTALL_DIR/kelvralauncher_$version.jar is not the published jar $version"
  fi
  "expect_${platform}_start" "$before" "$version"
}

# four_runs PLATFORM: the first install, the update, the run with nothing to
# update, and the run offered a release signed by another key.
four_runs() {
  publish 1.0.0
  run_and_check "$1" "run 1: first install" 1.0.0 "$START" "$REAP" \
    "Updating launcher from v0.0.0 to v1.0.0" "$UPDATED" "$LAUNCH" "$BYE"
  publish 1.0.1
  run_and_check "$1" "run 2: update" 1.0.1 "$START" "$REAP" \
    "Updating launcher from v1.0.0 to v1.0.1" "$UPDATED" "$LAUNCH" "$BYE"
  run_and_check "$1" "run 3: up to date" 1.0.1 "$START" "$REAP" "$LAUNCH" "$BYE"
  publish 1.0.2 "$OTHER_KEY"
  run_and_check "$1" "run 4: a release signed by another key is refused" 1.0.1 "$START" "$REAP" \
    "$CHECK_FAILED" "$LAUNCH" "$BYE"
  if [ -e "$INSTALL_DIR/kelvralauncher_1.0.2.jar" ]; then
    problem "$1, run 4: the release signed by another key was installed"
  fi
  echo "Files in $INSTALL_DIR:"
  ls -l "$INSTALL_DIR" | sed 's/^/  /'
}

# expired_run PLATFORM: a release signed with the demo key, in a manifest that
# has already expired (which the publishing tool makes only when told
# --force-expiry): refused like an unsigned one, and the installed launcher
# starts. The run's log says why, with both times.
expired_run() {
  publish 1.0.2 "$RELEASE_KEY" --expires-in 0 --force-expiry
  run_and_check "$1" "run 5: an expired manifest is refused" 1.0.1 "$START" "$REAP" \
    "$CHECK_FAILED" "$LAUNCH" "$BYE"
  if [ -e "$INSTALL_DIR/kelvralauncher_1.0.2.jar" ]; then
    problem "$1, run 5: the release of the expired manifest was installed"
  fi
  local cause
  cause=$(grep ' manifest: .* failed: ' "$INSTALL_DIR/bootstrapper.log" | tail -n 1 | sed 's/^.* failed: //')
  echo "bootstrapper.log: $cause"
  [[ $cause == "the manifest expired at "*", and this computer's clock reads "* ]] \
    || problem "$1, run 5: the log does not say that the manifest expired"
}

# two_more_runs PLATFORM BUILT: the launcher 1.0.1 published again over the
# refused 1.0.2 (an older version: --force-version), and the program's own
# release 1.0.1, a run that updates the program and a run of the new program.
two_more_runs() {
  publish 1.0.1 "$RELEASE_KEY" --force-version
  publish_bootstrapper "$1"
  expect_program "$1" 1.0.0 "$2"
  run_and_check "$1" "run 6: the program updates itself" 1.0.1 "$START" "$REAP" \
    "$SELF_UPDATING" "$SELF_UPDATED" "$LAUNCH" "$BYE"
  echo "Files in $PROGRAM_FOLDER:"
  ls -l "$PROGRAM_FOLDER" | sed 's/^/  /'
  run_and_check "$1" "run 7: the new program runs" 1.0.1 "$START" "$REAP" "$LAUNCH" "$BYE"
  expect_program "$1" "$NEXT_VERSION" "$NEXT_PROGRAM"
  local expected
  expected=$(basename "$PROGRAM")
  if [ "$1" = windows ]; then
    expected+=$'\nUninstall.exe'
    expect_entry_version "$NEXT_VERSION"
  fi
  [ "$(ls -A "$PROGRAM_FOLDER")" = "$expected" ] \
    || problem "$1, run 7: the replaced program's file was left in $PROGRAM_FOLDER"
}

# staged_runs PLATFORM: the release 1.0.2 staged at 0 %: not offered to this
# install, which starts 1.0.1 and logs where the rollout stands; then, its
# rollout raised to 100 % by re-signing the manifest, installed.
staged_runs() {
  publish 1.0.2 "$RELEASE_KEY" --rollout 0
  run_and_check "$1" "run 8: a release at rollout 0 % is not offered yet" 1.0.1 "$START" "$REAP" "$LAUNCH" "$BYE"
  [ ! -e "$INSTALL_DIR/kelvralauncher_1.0.2.jar" ] || problem "$1, run 8: the staged release was installed"
  local said
  said=$(grep ' update: ' "$INSTALL_DIR/bootstrapper.log" | tail -n 1 | sed 's/^.* update: //')
  echo "bootstrapper.log: $said"
  [[ $said == "v1.0.2 is published, not offered yet: bucket "*" of 10000, rollout 0%" ]] \
    || problem "$1, run 8: the log does not say the release is not offered yet"
  section "Raising the rollout of 1.0.2 to 100 %"
  tools/publish-launcher --refresh "$WEBROOT" --sign-key "$RELEASE_KEY" --rollout 100
  run_and_check "$1" "run 9: the same release at 100 % is installed" 1.0.2 "$START" "$REAP" \
    "Updating launcher from v1.0.1 to v1.0.2" "$UPDATED" "$LAUNCH" "$BYE"
}

# broken_runs PLATFORM: the broken release 1.0.3 installed, its first start
# failing, and 1.0.2 started instead; then a run that leaves it alone.
broken_runs() {
  launcher_jar 1.0.3 BrokenLauncher > /dev/null
  publish 1.0.3
  local broken_starts=0
  if [ "$1" = windows ]; then
    # The stand-in for javaw ends the broken jar's start as the real java
    # does, and notes that start before 1.0.2's.
    printf '1 0\nException in thread "main" java.lang.IllegalStateException: the broken release\n' \
      > "$WINE_JAVA/kelvralauncher_1.0.3.jar.exit"
    broken_starts=1
  fi
  EARLIER_STARTS=$broken_starts run_and_check "$1" "run 10: a broken release falls back to the previous one" 1.0.2 \
    "$START" "$REAP" "Updating launcher from v1.0.2 to v1.0.3" "$UPDATED" "$LAUNCH" \
    "Launcher v1.0.3 did not start; starting v1.0.2 instead." "$BYE"
  local record=$INSTALL_DIR/kelvralauncher_1.0.3.jar.failed
  echo "$record:"
  sed 's/^/  | /' "$record" 2>/dev/null || problem "$1, run 10: no record of the failed start"
  grep -q 'broken release' "$record" 2>/dev/null || problem "$1, run 10: the record lacks what the runtime wrote"
  run_and_check "$1" "run 11: the broken release is neither downloaded nor started again" 1.0.2 \
    "$START" "$REAP" "$LAUNCH" "$BYE"
  echo "Files in $INSTALL_DIR:"
  ls -l "$INSTALL_DIR" | sed 's/^/  /'
}

# use_linux_home FOLDER: the Linux runs that follow are a user's with this
# home folder.
use_linux_home() {
  LINUX_HOME=$1
  LINUX_INSTALL_DIR=$LINUX_HOME/.local/share/Kelvra_Launcher
  LAUNCHER_LOG=$LINUX_INSTALL_DIR/demo-launcher.log
  INSTALL_DIR=$LINUX_INSTALL_DIR
}

# split_install_ids VERSION PERCENT: an install id offered the release at
# that rollout and one not offered it, each followed by its bucket, as the
# program computes it: the first four bytes of SHA-256 of id + "\n" + version,
# big-endian, modulo 10000, offered below PERCENT x 100.
split_install_ids() {
  python3 - "$1" "$2" <<'PY'
import hashlib
import sys

version, cut = sys.argv[1], int(sys.argv[2]) * 100
found = {}
number = 0
while len(found) < 2:
    install_id = "%032x" % number
    digest = hashlib.sha256((install_id + "\n" + version).encode()).digest()
    bucket = int.from_bytes(digest[:4], "big") % 10000
    found.setdefault(bucket < cut, (install_id, bucket))
    number += 1
print(*found[True], *found[False])
PY
}

# plant_install NAME ID [JAR_VERSION]: a user's home folder NAME whose install
# folder holds the install id ID and the demo launcher JAR_VERSION (none: a
# new user's), and whose runs follow.
plant_install() {
  use_linux_home "$DEMO/$1"
  rm -rf "$LINUX_HOME"
  mkdir -p "$INSTALL_DIR"
  chmod 700 "$INSTALL_DIR"
  printf '%s' "$2" > "$INSTALL_DIR/install-id"
  if [ -n "${3:-}" ]; then
    cp "$(launcher_jar "$3")" "$INSTALL_DIR/kelvralauncher_$3.jar"
    echo "$INSTALL_DIR: kelvralauncher_$3.jar, install id $2"
  else
    echo "$INSTALL_DIR: a new user's, install id $2"
  fi
}

# expect_first_install TITLE TAKEN WHY: the run's log says which release the
# first install took, and why.
expect_first_install() {
  local said
  said=$(grep ' install: a first install takes ' "$INSTALL_DIR/bootstrapper.log" | tail -n 1 |
    sed 's/^.* install: a first install takes /a first install takes /')
  echo "bootstrapper.log: $said"
  [[ $said == "a first install takes v$2, $3"* ]] || problem "$1: the log does not say the first install took v$2, $3"
}

# expect_not_offered TITLE BUCKET ROLLOUT: the run's log says where the
# rollout of the health release stands for this install.
expect_not_offered() {
  local said
  said=$(grep ' update: ' "$INSTALL_DIR/bootstrapper.log" | tail -n 1 | sed 's/^.* update: //')
  echo "bootstrapper.log: $said"
  [ "$said" = "v$HEALTH_VERSION is published, not offered yet: bucket $2 of 10000, rollout $3%" ] \
    || problem "$1: the log does not say that v$HEALTH_VERSION is not offered at rollout $3%"
  [ ! -e "$INSTALL_DIR/kelvralauncher_$HEALTH_VERSION.jar" ] || problem "$1: v$HEALTH_VERSION was installed"
}

# health_runs: a good release at 100 %, then the broken release staged over
# it, taken by the install inside the cut, reported, not offered to the
# install outside; new users outside the cut take the previous release, and
# inside end on it; then halted by tools/release-health, and still not offered
# to the install outside (Linux).
health_runs() {
  publish "$PREVIOUS_VERSION"
  launcher_jar "$HEALTH_VERSION" BrokenLauncher > /dev/null
  publish "$HEALTH_VERSION" "$RELEASE_KEY" --rollout "$HEALTH_ROLLOUT"
  local inside inside_bucket outside outside_bucket
  read -r inside inside_bucket outside outside_bucket < <(split_install_ids "$HEALTH_VERSION" "$HEALTH_ROLLOUT")
  section "Installs of bucket $inside_bucket, inside the cut of $HEALTH_ROLLOUT %, and $outside_bucket, outside it"
  plant_install home-inside "$inside" 1.0.2
  run_and_check linux "run 12: the install inside the cut takes $HEALTH_VERSION, which does not start" 1.0.2 \
    "$START" "$REAP" "Updating launcher from v1.0.2 to v$HEALTH_VERSION" "$UPDATED" "$LAUNCH" \
    "Launcher v$HEALTH_VERSION did not start; starting v1.0.2 instead." "$BYE"
  grep ' health: ' "$INSTALL_DIR/bootstrapper.log" | tail -n 1 | sed 's/^.* health: /bootstrapper.log: /'
  local access=$NGINX_PREFIX/logs/access.log reports
  reports=$(grep "\"GET /launcher/health/$HEALTH_VERSION/" "$access" || true)
  echo "nginx's access log:"
  printf '  %s\n' "$reports"
  [[ $reports == *"\"GET /launcher/health/$HEALTH_VERSION/did-not-start?status=1 HTTP/1.1\" 204 "* \
     && $reports != *$'\n'* ]] || problem "linux, run 12: nginx did not get one report that $HEALTH_VERSION did not start"
  plant_install home-outside "$outside" 1.0.2
  run_and_check linux "run 13: the install outside the cut is not offered it" 1.0.2 "$START" "$REAP" "$LAUNCH" "$BYE"
  expect_not_offered "linux, run 13" "$outside_bucket" "$HEALTH_ROLLOUT"

  plant_install home-new-outside "$outside"
  run_and_check linux "run 14: a new user outside the cut takes the previous release, $PREVIOUS_VERSION" \
    "$PREVIOUS_VERSION" "$START" "$REAP" "Updating launcher from v0.0.0 to v$PREVIOUS_VERSION" "$UPDATED" "$LAUNCH" \
    "$BYE"
  expect_first_install "linux, run 14" "$PREVIOUS_VERSION" "the previous release: v$HEALTH_VERSION is published, not offered yet"
  [ ! -e "$INSTALL_DIR/kelvralauncher_$HEALTH_VERSION.jar" ] || problem "linux, run 14: v$HEALTH_VERSION was installed"
  plant_install home-new-inside "$inside"
  run_and_check linux "run 15: a new user inside the cut takes $HEALTH_VERSION, which does not start, and ends on $PREVIOUS_VERSION" \
    "$PREVIOUS_VERSION" "$START" "$REAP" "Updating launcher from v0.0.0 to v$HEALTH_VERSION" "$UPDATED" "$LAUNCH" \
    "Launcher v$HEALTH_VERSION did not start; starting v$PREVIOUS_VERSION instead." "$BYE"
  expect_first_install "linux, run 15" "$HEALTH_VERSION" "the current release: offered to this install"
  use_linux_home "$DEMO/home-outside"

  section "tools/release-health over nginx's access log: halt above $HALT_ABOVE %"
  local status=0
  tools/release-health --halt-above "$HALT_ABOVE" --min-reports 1 --webroot "$WEBROOT" --sign-key "$RELEASE_KEY" \
    "$access" || status=$?
  echo "exit status $status"
  [ "$status" -eq 3 ] || problem "release-health did not halt v$HEALTH_VERSION (exit status $status, not 3)"
  sed 's/^/    /' "$WEBROOT/launcher/latest.json"
  run_and_check linux "run 16: the next run of the install outside, the rollout halted" 1.0.2 \
    "$START" "$REAP" "$LAUNCH" "$BYE"
  expect_not_offered "linux, run 16" "$outside_bucket" 0
  use_linux_home "$DEMO/home"
}

# maker_runtime_run: the machine's JDK made a JRE of the module the demo
# launcher needs (jlink), published as the maker's Java runtime, and a first
# install by a user with no Java at all (Linux), which installs the runtime
# and starts the demo launcher with it.
maker_runtime_run() {
  local jdk jre=$DEMO/jre version
  jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  section "The machine's JDK, $jdk, made a JRE with jlink and published as the maker's Java runtime"
  rm -rf "$jre"
  "$jdk/bin/jlink" --add-modules java.base --strip-debug --no-man-pages --no-header-files --output "$jre"
  tools/publish-runtime --host "localhost:$PORT" --sign-key "$RELEASE_KEY" "$jre" linux "$WEBROOT"
  sed 's/^/    /' "$WEBROOT/launcher/runtime-linux.json"
  version=$(sed -n 's/^JAVA_VERSION="\(.*\)"$/\1/p' "$jre/release")
  publish "$RUNTIME_RUN_VERSION"
  use_linux_home "$DEMO/home-without-java"
  rm -rf "$LINUX_HOME"
  mkdir -p "$LINUX_HOME"
  WITHOUT_JAVA=yes run_and_check linux "run 17: no Java at all, the maker's runtime installed" "$RUNTIME_RUN_VERSION" "$START" \
    "$REAP" "Installing Java $version for the launcher..." "Updating launcher from v0.0.0 to v$RUNTIME_RUN_VERSION" "$UPDATED" \
    "$LAUNCH" "$BYE"
  local said
  said=$(grep ' runtime: ' "$INSTALL_DIR/bootstrapper.log" | sed 's/^.* runtime: /bootstrapper.log: /')
  echo "$said"
  [[ $said == *"the launcher starts with the maker's runtime in $INSTALL_DIR/runtimes/$version/bin" ]] \
    || problem "linux, run 17: the log does not say the launcher starts with the maker's runtime $version"
  echo "Files in $INSTALL_DIR/runtimes:"
  ls -l "$INSTALL_DIR/runtimes" | sed 's/^/  /'
  use_linux_home "$DEMO/home"
}

main() {
  trap stop_everything EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  section "Installing what the demo needs"
  install_dependencies

  section "Demo certificate authority and server certificate for localhost"
  python3 tests/support/make_pki.py "$PKI"
  ls "$PKI"/ca.pem "$PKI"/server.pem "$PKI"/server.key

  section "Demo release keys (ECDSA P-256)"
  make_release_keys

  section "Building the Linux program 1.0.0 and its next release $NEXT_VERSION for https://localhost:$PORT"
  build_linux_program "$LINUX_BUILD" "$NEXT_VERSION"
  keep_next_release "$LINUX_BUILD/kelvra-launcher" "$LINUX_NEXT_BUILD"
  build_linux_program "$LINUX_BUILD" 1.0.0
  if with_wine; then
    section "Building the Windows program 1.0.0 and its next release $NEXT_VERSION for https://localhost:$PORT"
    build_windows_program "$WINDOWS_BUILD" "$NEXT_VERSION"
    keep_next_release "$WINDOWS_BUILD/KelvraLauncher.exe" "$WINDOWS_NEXT_BUILD"
    build_windows_program "$WINDOWS_BUILD" 1.0.0 fake_java trust_ca version_info
  fi

  rm -rf "$JAVA_BUILD" "$WEBROOT"
  mkdir -p "$JAVA_BUILD" "$WEBROOT"
  start_nginx

  prepare_linux
  four_runs linux
  expired_run linux
  two_more_runs linux "$LINUX_BUILD/kelvra-launcher"
  staged_runs linux
  broken_runs linux
  health_runs
  maker_runtime_run
  if with_wine; then
    prepare_windows
    four_runs windows
    expired_run windows
    two_more_runs windows "$WINDOWS_BUILD/KelvraLauncher.exe"
    staged_runs windows
    broken_runs windows
  fi

  section "Result"
  stop_everything
  if [ ${#PROBLEMS[@]} -gt 0 ]; then
    echo "The demo FAILED:"
    printf '  - %s\n' "${PROBLEMS[@]}"
    exit 1
  fi
  echo "The demo succeeded: in each run the program installed and started the launcher it should,"
  echo "it refused the release that the demo key did not sign and the signed one whose manifest had"
  echo "expired, it updated itself to its signed release $NEXT_VERSION, which ran next, it waited for"
  echo "a staged release until its rollout reached the install, and it set a broken release aside,"
  echo "starting the previous one instead, and left it alone on the next run. A broken release staged"
  echo "at $HEALTH_ROLLOUT % was reported by the install that took it, new users outside the cut took the"
  echo "previous release, $PREVIOUS_VERSION, instead, one inside ended on it when the broken release did not"
  echo "start, tools/release-health halted its rollout from the reports, and the install outside the cut was"
  echo "not offered it. A user with no Java at all got the maker's Java runtime, which started the launcher."
}

main "$@"
