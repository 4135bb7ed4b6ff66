#!/usr/bin/env bash
# Builds both programs and runs the Linux one once.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
status=0
build/linux/kelvra-launcher || status=$?
echo "kelvra-launcher exited with status $status"
