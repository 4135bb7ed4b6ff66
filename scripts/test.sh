#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine), then the memory checks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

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
ctest --preset linux -j2
# The Linux program of the test build under valgrind.
bash bench/memcheck.sh

wait "$asan_build" || { cat build/asan/build.log; exit 1; }
trap - EXIT
ctest --preset asan -j2
