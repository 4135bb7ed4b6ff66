#!/usr/bin/env bash
# Runs a test command beside a test server of its own on the build's loopback
# port, with a web root of its own (handed to the test as KELVRA_TEST_WEBROOT).
# Where namespaces can be made (as root), command and server get a network
# and a PID namespace of their own, so that such runs go side by side: the
# program under test ends the processes of its own file name that it sees,
# and sees none of another run's. Elsewhere they take turns on the machine's
# loopback, on a lock per port.
#   own_network.sh PYTHON SERVER PORT PKI WEBROOT COMMAND [ARGUMENT...]
# With KELVRA_E2E_WINEPREFIX set, the Wine servers of the runs' prefixes (that
# folder, and those beside it named after it) are ended before and after the
# command: Wine's server makes its programs' sockets, so the command's runs
# must start one of their own in the namespace. With KELVRA_E2E_JAVA_FOLDER
# set (the folder of Java installations built into the programs under test),
# a run in namespaces of its own gets that folder to itself, empty: runs that
# go side by side install runtimes there.
set -euo pipefail

if [ -z "${KELVRA_OWN_NETWORK:-}" ]; then
  if unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    KELVRA_OWN_NETWORK=own exec unshare --net --pid --fork --mount-proc "$BASH" "$0" "$@"
  fi
  KELVRA_OWN_NETWORK=shared exec flock "${TMPDIR:-/tmp}/kelvra-test-server-$3.lock" "$BASH" "$0" "$@"
fi
python=$1 server=$2 port=$3 pki=$4 root=$5
shift 5

# Ends the Wine servers of the test's prefixes, wherever they were started.
end_wine_servers() {
  [ -n "${KELVRA_E2E_WINEPREFIX:-}" ] || return 0
  local prefix
  for prefix in "$KELVRA_E2E_WINEPREFIX" "$KELVRA_E2E_WINEPREFIX"-*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
  done
}

finish() {
  end_wine_servers
  "$python" "$server" stop --pidfile "$root.pid"
}

if [ "$KELVRA_OWN_NETWORK" = own ]; then
  ip link set lo up
  if [ -n "${KELVRA_E2E_JAVA_FOLDER:-}" ]; then
    rm -rf "$root.jvm"
    mkdir -p "$root.jvm" "$KELVRA_E2E_JAVA_FOLDER"
    mount --bind "$root.jvm" "$KELVRA_E2E_JAVA_FOLDER"
  fi
fi
rm -rf "$root"
"$python" "$server" start --port "$port" --pki "$pki" --root "$root" --pidfile "$root.pid"
trap finish EXIT
end_wine_servers
KELVRA_TEST_WEBROOT=$root "$@"
