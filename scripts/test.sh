#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine), then the memory checks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
ctest --preset windows
ctest --preset linux
# The Linux program of the test build under valgrind, then the Linux build's
# tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
bash bench/memcheck.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
