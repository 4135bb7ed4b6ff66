#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for a bounded time:
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Targets: manifest, version, jar_check, signature, zip_directory, zip_unpack (default: all, one after the other).
# Each target starts from a scratch copy of its seed corpus under
# build/fuzz/work/<target>/, so what it learns stays out of the repository;
# crashes land in build/fuzz/findings/<target>/. Exits non-zero when a target
# found something: keep the reproducer in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(manifest version jar_check signature zip_directory zip_unpack)

bash scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

status=0
for target in "${targets[@]}"; do
  work=build/fuzz/work/$target
  findings=build/fuzz/findings/$target
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  cp fuzz/corpus/"$target"/* "$work"/
  echo "== fuzz_$target for ${seconds}s"
  if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$findings"/ -print_final_stats=1 "$work" 2>build/fuzz/"$target".log; then
    status=1
    echo "fuzz_$target found a failure; reproducer in $findings/:"
    ls "$findings"
    tail -n 40 build/fuzz/"$target".log
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' build/fuzz/"$target".log || true
    grep -E 'cov: [0-9]+' build/fuzz/"$target".log | tail -n 1
  fi
done
exit $status
