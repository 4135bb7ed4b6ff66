#!/usr/bin/env bash
# The Java runtime row of the benchmarks, run by bench/run.sh in a network and
# mount namespace of its own (as root): nginx serves OUT/web/runtime (the
# maker's runtime of about 50 MB, published by tools/publish-runtime, with the
# signed launcher release of the start-up runs) on this namespace's loopback,
# and /usr/lib/jvm is empty, so that the program built with release keys
# finds no Java and installs the runtime. Against it: curl -o of the same
# archive, then unzip -q (and the same with the unpacked files synced, as the
# program syncs them). A run that finds the runtime installed already makes
# the same requests without the install: the row compares the install, the
# run less that one.
#   unshare --net --mount bash bench/runtime.sh OUT SIGNED_PROGRAM ARCHIVE_URL_PATH
# Writes results/runtime-{install,same,curl-unzip,curl-unzip-sync}.times.
set -euo pipefail
out=$1 program=$2 archive_path=$3
results=$out/results
home=$out/home-runtime
state=$home/.local/share/Kelvra_Launcher
download=$out/download-runtime
port=$(sed -n 's/.*listen 127.0.0.1:\([0-9]*\) ssl;.*/\1/p' "$out/nginx/nginx.conf")

ip link set lo up
mount -t tmpfs none /usr/lib/jvm
conf=$out/nginx-runtime
mkdir -p "$conf/logs"
sed -e "s|$out/nginx/|$conf/|g" "$out/nginx/nginx.conf" >"$conf/nginx.conf"
nginx -p "$conf" -e "$conf/logs/error.log" -c "$conf/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
ln -sfn "$out/web/runtime" "$out/web/current"
fetch=(curl -sS --fail --cacert "$out/pki/ca.pem")
for _ in $(seq 50); do "${fetch[@]}" -o /dev/null "https://localhost:$port$archive_path" 2>/dev/null && break; sleep 0.1; done

timed() {  # NAME COMMAND...
  local name=$1 start end
  shift
  sync
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{printf "%.4f\n", $2 - $1}' >>"$results/$name.times"
}
# The launcher that the installed runtime starts detached ends at once (its
# jar's class does not load); it is waited for, so that no run pays for it.
launcher_gone() {
  for _ in $(seq 200); do pgrep -f "$state/runtimes/" >/dev/null || return 0; sleep 0.05; done
}
program_run() {  # NAME [installed]: the program with the up-to-date jar installed, and the runtime too when asked
  rm -rf "$home"
  mkdir -p "$state"
  chmod 700 "$state"
  cp "$out/jar-small.jar" "$state/kelvralauncher_2.0.0.jar"
  [ $# -lt 2 ] || cp -a "$out/runtime-installed" "$state/runtimes"
  timed "$1" env -i HOME="$home" PATH="$out/no-java" LANG=C.UTF-8 "$program"
  grep -q "runtime: the launcher starts with the maker's runtime" "$state/bootstrapper.log" \
    || { echo "bench: the $1 run did not start the launcher with the runtime; see $state" >&2; exit 1; }
  launcher_gone
}
unzipped() {  # [sync]: curl -o of the archive, then unzip -q of it (and the files synced)
  local sync=${1:-}
  rm -rf "$download"
  mkdir -p "$download/unpacked"
  "${fetch[@]}" -o "$download/runtime.zip" "https://localhost:$port$archive_path"
  unzip -q "$download/runtime.zip" -d "$download/unpacked"
  [ -z "$sync" ] || sync -f "$download/unpacked"
}

mkdir -p "$out/no-java"
for round in 0 1 2 3 4 5 6; do
  program_run runtime-install
  if [ "$round" = 0 ]; then
    rm -rf "$out/runtime-installed"
    cp -a "$state/runtimes" "$out/runtime-installed"
  fi
  program_run runtime-same installed
  timed runtime-curl-unzip unzipped
  timed runtime-curl-unzip-sync unzipped sync
  if [ "$round" = 0 ]; then rm -f "$results"/runtime-*.times; fi
done
stat -c %s "$download/runtime.zip" >"$results/runtime-archive.bytes"
du -sb "$download/unpacked" | cut -f1 >"$results/runtime-unpacked.bytes"
