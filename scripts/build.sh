#!/usr/bin/env bash
# Configures and builds both programs with their tests: the Windows exe
# (mingw-w64) first, then the Linux build, whose end-to-end tests also drive
# the Windows exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows
cmake --preset linux -DKELVRA_WINDOWS_BUILD_DIR="$PWD/build/windows"
cmake --build --preset linux
