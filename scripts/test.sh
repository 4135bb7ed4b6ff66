#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
ctest --preset windows
ctest --preset linux
