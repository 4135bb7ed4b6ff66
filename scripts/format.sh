#!/usr/bin/env bash
# Formats the C++ sources with clang-format 14, the version Debian 12
# installs (other major versions format differently), by .clang-format.
#   scripts/format.sh          formats every file in place
#   scripts/format.sh --check  changes nothing; fails naming each file the
#                              formatter would change
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "format: clang-format is missing; scripts/install-deps.sh installs it" >&2; exit 1; }
version=$("$formatter" --version)
if [[ ! $version =~ clang-format\ version\ 14\. ]]; then
  echo "format: $formatter is not clang-format 14 ($version); other versions format differently" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" != --check ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
unformatted=0
for file in "${files[@]}"; do
  if ! "$formatter" "$file" | cmp -s - "$file"; then
    echo "format: $file is not formatted; run scripts/format.sh" >&2
    unformatted=1
  fi
done
exit "$unformatted"
