#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine), then the memory checks.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's time, for finding where the wait goes.
phase() { echo "=== $1 done after $SECONDS s"; }

bash scripts/install-deps.sh
phase "dependencies"
bash scripts/build.sh
phase "builds"

# The Linux build's tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer. Their build needs nothing of the others, so it
# runs at low priority on what the tests below leave of the processors. Where
# a PID and network namespace can be made (as root), the tests follow their
# build at once in a namespace of their own, beside the tests below: their
# programs end only copies of themselves there, and their test server has the
# loopback port to itself. Elsewhere they run after the others.
cmake --preset asan >/dev/null
mkdir -p build/asan
if unshare --pid --fork --mount-proc --net true 2>/dev/null; then
  sanitized_beside=1
else
  sanitized_beside=
fi
sanitized() {
  nice -n 19 cmake --build --preset asan >build/asan/build.log 2>&1 || { cat build/asan/build.log; return 1; }
  if [ -n "$sanitized_beside" ]; then
    unshare --pid --fork --mount-proc --net bash -c 'ip link set lo up && ctest --preset asan -j2'
  fi
}
setsid bash -c "$(declare -f sanitized); sanitized_beside=$sanitized_beside; sanitized" >build/asan/run.log 2>&1 &
sanitized_run=$!
trap 'kill -- -"$sanitized_run" 2>/dev/null || true' EXIT

# Two tests at a time, three in the Linux build, whose runs under Wine each
# have a network of their own: those that share the test server or a Wine
# prefix take turns (see tests/CMakeLists.txt).
ctest --preset windows -j2
phase "Windows tests"
ctest --preset linux -j3
phase "Linux tests and the runs under Wine"
# The Linux program of the test build under valgrind.
bash bench/memcheck.sh
phase "memory checks"

status=0
wait "$sanitized_run" || status=$?
trap - EXIT
cat build/asan/run.log
[ "$status" -eq 0 ] || exit "$status"
[ -n "$sanitized_beside" ] || ctest --preset asan -j2
phase "sanitizer tests"
