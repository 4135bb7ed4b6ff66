#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds both programs and runs
# the tests of both builds (the Windows ones under Wine; the Linux build's
# include the runs of the Windows program under Wine and the memory checks
# under valgrind), and the Linux build's tests again with sanitizers, with
# the replay of the fuzz corpora.
#
# The machine's processors are the limit, so the phases overlap: the Windows
# and Linux builds build side by side, the Windows build's tests run while
# the Linux build ends, and the sanitizer build builds at low priority from
# the start, on what time the others leave, its tests following. Each build's
# tests run in a PID namespace of their own: the programs under test end other
# processes of their own file name, and cannot see those of another namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's own programs first (install-deps.sh installs them): an interpreter
# earlier on the PATH, such as a version manager's shim, may start many times
# slower, and the tests start Python hundreds of times.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
# The tools' own modules are compiled once, not at each of those starts.
unset PYTHONDONTWRITEBYTECODE

# Each phase's time, for finding where the wait goes.
phase() { echo "=== $1 done after $SECONDS s"; }

# ctest of a build in a PID namespace of its own, its output in
# build/<build>/tests.log, and shown when it fails.
tests_of() {
  local build=$1
  shift
  if unshare --pid --fork --mount-proc ctest --preset "$build" "$@" >"build/$build/tests.log" 2>&1; then
    phase "$build tests"
  else
    cat "build/$build/tests.log"
    echo "=== $build tests failed after $SECONDS s"
    return 1
  fi
}

# Ends what is still running in the background when the script ends early.
trap 'jobs -p | xargs -r kill 2>/dev/null || true' EXIT

bash scripts/install-deps.sh
phase "dependencies"
bash scripts/format.sh --check

# configure <preset> [option...] and build <preset> [command...] (the latter
# through the command, such as nice): their output in
# build/<preset>.configure.log and build/<preset>/build.log, shown when they fail.
configure() {
  local preset=$1
  if ! cmake --preset "$@" >"build/$preset.configure.log" 2>&1; then
    cat "build/$preset.configure.log"
    return 1
  fi
}
build() {
  local preset=$1
  shift
  if "$@" cmake --build --preset "$preset" >"build/$preset/build.log" 2>&1; then
    phase "$preset build"
  else
    cat "build/$preset/build.log"
    echo "=== $preset build failed after $SECONDS s"
    return 1
  fi
}

mkdir -p build
configure windows &
windows_configure=$!
configure linux -DKELVRA_WINDOWS_BUILD_DIR="$PWD/build/windows" &
linux_configure=$!
configure asan
wait "$windows_configure"
wait "$linux_configure"
phase "configure"

# The sanitizer build takes the processor time the others leave, and its
# tests start when it is done.
(build asan nice -n 19 && tests_of asan -j4) &
asan=$!
# The two builds side by side keep both processors busy through each one's
# configure steps, links and last files.
build linux &
linux_build=$!
build windows
tests_of windows -j2 &
windows_tests=$!
wait "$linux_build"

failed=0
tests_of linux -j4 || failed=1
wait "$windows_tests" || failed=1
wait "$asan" || failed=1
trap - EXIT
exit "$failed"
