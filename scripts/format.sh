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
# One run over every file; each file it would change is named once.
report=$("$formatter" --dry-run --Werror "${files[@]}" 2>&1) && exit 0
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ -z "$unformatted" ]; then
  echo "$report" >&2 # it failed otherwise
  exit 1
fi
while read -r file; do
  echo "format: $file is not formatted; run scripts/format.sh" >&2
done <<<"$unformatted"
exit 1
