#!/usr/bin/env bash
# The delta update rows of the benchmarks, run by bench/run.sh in a network
# namespace of their own (as root): nginx serves each release pair's new jar
# on this namespace's loopback, and the program updates the pair's old jar to
# it, against a first install of the same jar (the whole download), in turns;
# first on the bare loopback, then with the loopback shaped to 20 Mbit/s. A
# third run, with the new jar already installed, is what both cost without
# their download: the rows compare the downloads, the runs less that one.
#   unshare --net bash bench/delta.sh OUT PROGRAM PAIRS... (pairs published
#   as OUT/web/pair-<pair>; nginx's configuration in OUT/nginx/nginx.conf)
# Writes results/{delta,whole,same}-<pair>-<link>.times (seconds) and .bytes
# (what nginx sent of the jar, headers included).
set -euo pipefail
out=$1 program=$2
shift 2
pairs=("$@")
results=$out/results
home=$out/home-delta
state=$home/.local/share/Kelvra_Launcher

ip link set lo up
# The bench's nginx, on this namespace's loopback, logging what each answer sent.
conf=$out/nginx-delta
mkdir -p "$conf/logs"
sed -e "s|$out/nginx/|$conf/|g" -e "s|access_log off;|log_format moved '\$request_uri \$bytes_sent'; access_log $conf/access.log moved;|" \
  "$out/nginx/nginx.conf" >"$conf/nginx.conf"
nginx -p "$conf" -e "$conf/logs/error.log" -c "$conf/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$conf/access.log" ] || [ -e "$conf/nginx.pid" ] && break; sleep 0.1; done
sleep 0.3

run() {  # NAME PAIR [JAR [VERSION]]: one run with JAR installed as VERSION (1.0.0), its time and the bytes nginx sent of the jar
  local name=$1 pair=$2 start end
  ln -sfn "$out/web/pair-$pair" "$out/web/current"
  rm -rf "$home"
  mkdir -p "$state"
  [ $# -lt 3 ] || cp "$3" "$state/kelvralauncher_${4:-1.0.0}.jar"
  : >"$conf/access.log"
  sync
  start=$EPOCHREALTIME
  env -i HOME="$home" PATH="$out/fake-java:/usr/bin:/bin" LANG=C.UTF-8 "$program" >/dev/null
  end=$EPOCHREALTIME
  cmp -s "$out/pairs/$pair-new.jar" "$state/kelvralauncher_2.0.0.jar" \
    || { echo "bench: the $name run did not install the jar; see $state" >&2; exit 1; }
  echo "$start $end" | awk '{printf "%.4f\n", $2 - $1}' >>"$results/$name.times"
  awk '$1 ~ /\.jar$/ {sum += $2} END {print sum + 0}' "$conf/access.log" >>"$results/$name.bytes"
  grep -h ' delta: ' "$state/bootstrapper.log" | tail -1 | sed 's/^.* delta: //' >"$results/$name.delta" || true
}

for link in loopback shaped; do
  if [ "$link" = shaped ]; then
    # Packets of an Ethernet link: a token bucket drops a packet larger than its burst.
    ip link set lo mtu 1500
    tc qdisc add dev lo root tbf rate 20mbit burst 32kbit latency 400ms
  fi
  for round in 0 1 2 3 4; do
    for pair in "${pairs[@]}"; do
      run "delta-$pair-$link" "$pair" "$out/pairs/$pair-old.jar"
      run "whole-$pair-$link" "$pair"
      run "same-$pair-$link" "$pair" "$out/pairs/$pair-new.jar" 2.0.0
    done
    # The first round warms up and is not counted.
    if [ "$round" = 0 ]; then rm -f "$results"/{delta,whole,same}-*-"$link".*; fi
  done
done
