#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine; the Linux build's
# include the memory checks under valgrind and the replay of the fuzz
# corpora), then the Linux build's tests again with sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's time, for finding where the wait goes.
phase() { echo "=== $1 done after $SECONDS s"; }

bash scripts/install-deps.sh
phase "dependencies"
bash scripts/build.sh
phase "builds"

# The Linux build's tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer: their build needs nothing of the others, so it
# runs at low priority on what the tests below leave of the processors.
cmake --preset asan
mkdir -p build/asan
setsid nice -n 19 cmake --build --preset asan >build/asan/build.log 2>&1 &
asan_build=$!
trap 'kill -- -"$asan_build" 2>/dev/null || true' EXIT

# Two tests at a time: those that share the test server or a Wine prefix take
# turns (see tests/CMakeLists.txt).
ctest --preset windows -j2
phase "Windows tests"
ctest --preset linux -j2
phase "Linux tests, the runs under Wine and the memory checks"

wait "$asan_build" || { cat build/asan/build.log; exit 1; }
trap - EXIT
ctest --preset asan -j2
phase "sanitizer tests"
