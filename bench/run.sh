#!/usr/bin/env bash
# Benchmarks of the Linux program against nginx serving over TLS on loopback,
# with curl and `java -version` as the yardsticks, and the size of the
# Windows exe. Run as root from a clone: bash bench/run.sh
# Prints a table of figure, measured value, target and whether it is met;
# raw results stay in build/bench/results/. Nothing is left running.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh nginx hyperfine time curl valgrind strace openjdk-17-jre-headless \
  openjdk-17-jdk-headless libguava-java iproute2 procps

port=48543
unset XDG_DATA_HOME  # the program's install folder is then always $HOME/.local/share/...
out=$root/build/bench
results=$out/results
rm -rf "$results" "$out/web" "$out/home" "$out/download"
mkdir -p "$results" "$out/web" "$out/nginx/logs" "$out/fake-java" "$out/real-java"

# --- the program, built for this server and a certificate authority of its own
python3 tests/support/make_pki.py "$out/pki"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_TESTS=OFF \
  -DKELVRA_UPDATE_HOST="localhost:$port" -DKELVRA_CA_FILE="$out/pki/ca.pem" >/dev/null
cmake --build "$out" -j2 --target kelvra_launcher
# Under a file name of its own, so that it and copies of the program run
# elsewhere on the machine (tests) do not end each other.
program=$out/kelvra-launcher-bench
cp "$out/kelvra-launcher" "$program"
# The same program with a release key built in: it also reads its own signed
# manifest on every run.
mkdir -p "$out/keys"
[ -s "$out/keys/release.pem" ] || openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$out/keys/release.pem"
openssl pkey -in "$out/keys/release.pem" -pubout -out "$out/keys/release-public.pem"
signed_out=$root/build/bench-signed
cmake -S . -B "$signed_out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_TESTS=OFF \
  -DKELVRA_UPDATE_HOST="localhost:$port" -DKELVRA_CA_FILE="$out/pki/ca.pem" \
  -DKELVRA_RELEASE_KEYS="$out/keys/release-public.pem" >/dev/null
cmake --build "$signed_out" -j2 --target kelvra_launcher
signed_program=$out/kelvra-launcher-bench-signed
cp "$signed_out/kelvra-launcher" "$signed_program"

# --- the jars: a main class (Java 8) and one stored entry, a random MiB repeated
make_jar() {
  [ -s "$1" ] && return
  python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
path, mebibytes = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_STORED) as jar:
    jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: Main\n")
    jar.writestr("Main.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x34")
    with jar.open("payload.bin", "w", force_zip64=True) as entry:
        for _ in range(mebibytes):
            entry.write(block)
os.replace(path + ".new", path)
PY
}
make_jar "$out/jar-512.jar" 512
make_jar "$out/jar-64.jar" 64
make_jar "$out/jar-small.jar" 0

# One web root per case; nginx serves the one that web/current points to.
# The tools are not given --host: nothing serves these web roots yet.
publish() { python3 tools/publish-launcher "$1" 2.0.0 "$out/web/$2" >/dev/null; }
publish "$out/jar-512.jar" 512-digest
publish "$out/jar-64.jar" 64-digest
# The start-up runs' release is signed, and the signed program finds itself
# published (the same version): both its requests, and nothing to update.
python3 tools/publish-launcher --sign-key "$out/keys/release.pem" "$out/jar-small.jar" 2.0.0 \
  "$out/web/small" >/dev/null
python3 tools/publish-bootstrapper --platform linux --sign-key "$out/keys/release.pem" \
  "$signed_program" 1.0.0 "$out/web/small" >/dev/null
mkdir -p "$out/web/512/launcher/releases"
ln "$out/web/512-digest/launcher/latest.jar" "$out/web/512/launcher/latest.jar"
ln "$out/web/512-digest/launcher/latest.jar" "$out/web/512/launcher/releases/kelvralauncher_2.0.0.jar"
printf '{"version": "2.0.0", "url": "https://localhost:%s/launcher/latest.jar"}\n' "$port" \
  >"$out/web/512/launcher/latest.json"
serve() { ln -sfn "$out/web/$1" "$out/web/current"; }

# --- nginx on loopback over TLS, HTTP/1.1 as the program speaks it
[ "$(id -u)" = 0 ] && run_as="user root;" || run_as=""
cat >"$out/nginx/nginx.conf" <<EOF
$run_as
worker_processes 1;
error_log $out/nginx/logs/error.log;
pid $out/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $out/nginx/body;
  proxy_temp_path $out/nginx/proxy;
  fastcgi_temp_path $out/nginx/fastcgi;
  uwsgi_temp_path $out/nginx/uwsgi;
  scgi_temp_path $out/nginx/scgi;
  default_type application/octet-stream;
  types { application/json json; application/java-archive jar; }
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $out/pki/server.pem;
    ssl_certificate_key $out/pki/server.key;
    root $out/web/current;
  }
}
EOF
nginx -p "$out/nginx" -e "$out/nginx/logs/error.log" -c "$out/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
serve small
manifest_url=https://localhost:$port/launcher/latest.json
jar_url=https://localhost:$port/launcher/latest.jar
fetch=(curl -sS --fail --cacert "$out/pki/ca.pem")
for _ in $(seq 50); do "${fetch[@]}" -o /dev/null "$manifest_url" 2>/dev/null && break; sleep 0.1; done
"${fetch[@]}" -o /dev/null "$manifest_url"

# --- Java runtimes on the search path
# For the download and memory runs: a fake that answers the probe with a
# banner and ends at once when asked to start a jar.
cat >"$out/fake-java/java" <<'EOF'
#!/bin/sh
if [ "$1" = -version ]; then
  printf '%s\n' 'openjdk version "17.0.2" 2022-01-18' 'OpenJDK Runtime Environment (build 17.0.2+8)' \
    'OpenJDK 64-Bit Server VM (build 17.0.2+8, mixed mode, sharing)' >&2
fi
EOF
# For the start-up runs: the machine's java answers the probe for real, on
# both sides of the comparison. The launcher's start (java -jar ...) ends at
# once: the program starts it detached and does not wait for it, so its JVM
# is the launcher's cost, not the bootstrapper's; real JVMs left running
# detached would also eat into the next runs on two cores. What the program
# pays for the start, the spawn and the exec of the runtime, is still counted.
real_java=$(readlink -f "$(command -v java)")
cat >"$out/real-java/java" <<EOF
#!/bin/sh
[ "\$1" = -version ] && exec "$real_java" "\$@"
exit 0
EOF
chmod +x "$out/fake-java/java" "$out/real-java/java"

# The runs of a. and b.: each records its wall time (seconds) in
# results/NAME.times and its peak resident size, children included (KiB,
# /usr/bin/time's "Maximum resident set size"), in results/NAME.rss. Every
# run starts from no dirty pages (sync), so no run pays for another's writeback.
home=$out/home
download=$out/download
# A run of the program with the bench's home folder and fake Java.
bench_env=(HOME="$home" PATH="$out/fake-java:/usr/bin:/bin" LANG=C.UTF-8)
bench_run=(env -i "${bench_env[@]}" "$program")
# libcrypto told that the CPU has no SHA extensions (bit 29 of CPUID leaf 7's
# EBX), as on the many machines without them: SHA-256 is then several times
# slower, as slow as the transfer or slower.
no_sha_extensions=OPENSSL_ia32cap=:~0x20000000
timed() {  # NAME COMMAND...
  local name=$1 start end
  shift
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$results/last.rss" "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{printf "%.4f\n", $2 - $1}' >>"$results/$name.times"
  cat "$results/last.rss" >>"$results/$name.rss"
}
bootstrap() {  # CASE [NAME [VARIABLE=VALUE...]]: a first run (fresh home) of the program against the web root CASE
  serve "$1"
  rm -rf "$home"
  mkdir -p "$home"
  timed "${2:-program-$1}" env -i "${bench_env[@]}" "${@:3}" "$program"
}
curl_jar() {  # NAME [sync]: curl -o of the 512 MiB jar, then (with sync) the file flushed to disk
  serve 512
  rm -rf "$download"
  mkdir -p "$download"
  if [ $# -gt 1 ]; then
    timed "$1" sh -c 'file=$1; shift; "$@" -o "$file" && sync "$file"' sh "$download/latest.jar" "${fetch[@]}" "$jar_url"
  else
    timed "$1" "${fetch[@]}" -o "$download/latest.jar" "$jar_url"
  fi
}
# The jar must have arrived, whole: a run that failed fast would look fast.
check_installed() {
  cmp -s "$1" "$home/.local/share/Kelvra_Launcher/kelvralauncher_2.0.0.jar" \
    || { echo "bench: the program did not install the jar; see $results" >&2; exit 1; }
}

# --- a. download throughput: a whole first run fetching 512 MiB vs curl -o,
# in rounds that take each case in turn (the first round warms up and is not
# counted), so that drift of the machine spreads over all cases alike. With
# the manifest's sha256 the floor is the slower of curl -o and openssl dgst
# of the file curl wrote (from the page cache): measured with libcrypto as
# it is, and as on a CPU without SHA extensions.
echo "a. download throughput (512 MiB)"
for round in 0 1 2 3 4 5 6 7; do
  bootstrap 512-digest
  check_installed "$out/jar-512.jar"
  bootstrap 512-digest program-512-digest-no-sha-ext "$no_sha_extensions"
  check_installed "$out/jar-512.jar"
  bootstrap 512
  check_installed "$out/jar-512.jar"
  curl_jar curl-512
  cmp "$out/jar-512.jar" "$download/latest.jar"
  timed dgst-512 openssl dgst -sha256 "$download/latest.jar"
  timed dgst-512-no-sha-ext env "$no_sha_extensions" openssl dgst -sha256 "$download/latest.jar"
  curl_jar curl-512-sync sync
  if [ "$round" = 0 ]; then rm -f "$results"/*.times "$results"/*.rss; fi
done
# Time spent in fsync by the program itself, median of three runs.
for run in 1 2 3; do
  rm -rf "$home"
  sync
  strace -f --seccomp-bpf -e trace=fsync,fdatasync -T -o "$results/strace-$run.log" "${bench_run[@]}" >/dev/null
  awk -F'<' '/fsync|fdatasync/ && /= 0 </ {sum += $NF} END {print sum + 0}' "$results/strace-$run.log"
done | sort -n | sed -n 2p >"$results/fsync-512.times"

# --- b. memory: the runs above for the 512 MiB jar, and as many for 64 MiB.
echo "b. memory"
for round in 1 2 3 4 5; do
  bootstrap 64-digest
done
check_installed "$out/jar-64.jar"

# --- e. a resumed download: a first run killed once half the 512 MiB jar is
# on disk, then the run that continues it, against a whole first run; in
# rounds that take both in turn (the first round is not counted).
echo "e. resumed download (512 MiB, cut at half)"
part=$home/.local/share/Kelvra_Launcher/kelvralauncher_2.0.0.jar.part
cut_at_half() {
  serve 512-digest
  rm -rf "$home"
  mkdir -p "$home"
  "${bench_run[@]}" >/dev/null &
  local pid=$!
  until [ "$(stat -c %s "$part" 2>/dev/null || echo 0)" -ge $((256 << 20)) ]; do
    kill -0 "$pid" 2>/dev/null || { echo "bench: the run to cut ended before half the jar was on disk" >&2; exit 1; }
    sleep 0.01
  done
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  [ -s "$part.meta" ] || { echo "bench: the cut run kept no record of its part" >&2; exit 1; }
  stat -c %s "$part" >>"$results/resumed-kept.bytes"
}
for round in 0 1 2 3 4 5; do
  bootstrap 512-digest full-512
  check_installed "$out/jar-512.jar"
  cut_at_half
  timed resumed-512 "${bench_run[@]}"
  check_installed "$out/jar-512.jar"
  [ ! -e "$part" ] || { echo "bench: the resumed run left its part" >&2; exit 1; }
  if [ "$round" = 0 ]; then rm -f "$results"/full-512.* "$results"/resumed-512.* "$results/resumed-kept.bytes"; fi
done

# --- f. delta updates: each release pair's old jar installed, its new one
# published; the update against a first install of the new jar, on loopback
# and on a link shaped to 20 Mbit/s, in a network namespace of the bench's own.
echo "f. delta updates"
pairs=(guava demo level)
python3 tests/support/make_release_pairs.py "$out/pairs"
for pair in "${pairs[@]}"; do publish "$out/pairs/$pair-new.jar" "pair-$pair"; done
unshare --net bash bench/delta.sh "$out" "$program" "${pairs[@]}"
serve small

# --- g. installing the maker's Java runtime, about 50 MB as published (a JRE
# made with jlink from the machine's JDK), by a run of the signed program that
# finds no Java, against curl -o of the archive then unzip -q; in a network
# and mount namespace of the bench's own, where /usr/lib/jvm is empty.
echo "g. Java runtime install"
runtime_jre=$out/runtime-jre
if [ ! -d "$runtime_jre" ]; then
  jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  "$jdk/bin/jlink" --add-modules java.se,jdk.jshell,jdk.compiler,jdk.jfr,jdk.localedata,jdk.javadoc \
    --no-man-pages --no-header-files --output "$runtime_jre"
fi
rm -rf "$out/web/runtime"
mkdir -p "$out/web/runtime/launcher"
cp -lR "$out/web/small/launcher/"* "$out/web/runtime/launcher/"
python3 tools/publish-runtime --host "localhost:$port" --sign-key "$out/keys/release.pem" "$runtime_jre" linux \
  "$out/web/runtime" >/dev/null
runtime_version=$(sed -n 's/^JAVA_VERSION="\(.*\)"$/\1/p' "$runtime_jre/release")
unshare --net --mount bash bench/runtime.sh "$out" "$signed_program" "/launcher/runtimes/linux-$runtime_version.zip"
serve small

# --- c. start-up with the jar up to date vs java -version and curl of the manifest.
echo "c. start-up"
serve small
up_to_date=$out/home-up-to-date
rm -rf "$up_to_date"
mkdir -p "$up_to_date/.local/share/Kelvra_Launcher"
cp "$out/jar-small.jar" "$up_to_date/.local/share/Kelvra_Launcher/kelvralauncher_2.0.0.jar"
# hyperfine in blocks that alternate which side goes first, the times of all
# blocks pooled: the machine drifts over seconds, and all sides should see
# the same drift.
program_side=(-n program "HOME=$up_to_date $program >/dev/null")
signed_side=(-n program-signed "HOME=$up_to_date $signed_program >/dev/null")
floor_side=(-n floor "java -version 2>/dev/null && ${fetch[*]} -o /dev/null $manifest_url")
for block in 1 2 3 4 5 6; do
  if [ $((block % 2)) = 1 ]; then
    sides=("${program_side[@]}" "${signed_side[@]}" "${floor_side[@]}")
  else
    sides=("${floor_side[@]}" "${signed_side[@]}" "${program_side[@]}")
  fi
  PATH="$out/real-java:$PATH" hyperfine --style basic --warmup 2 --runs 8 \
    --export-json "$results/startup-$block.json" "${sides[@]}" >"$results/startup-$block.txt"
done
python3 - "$results" <<'PY'
import glob, json, sys
times = {}
for export in sorted(glob.glob(sys.argv[1] + "/startup-*.json")):
    for result in json.load(open(export))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
for command, values in times.items():
    with open("%s/startup-%s.times" % (sys.argv[1], command), "w") as out:
        out.writelines("%s\n" % value for value in values)
PY
for run in "$program" "$signed_program"; do
  if grep -q Updating <(HOME=$up_to_date PATH="$out/real-java:$PATH" "$run"); then
    echo "bench: the start-up runs of $run downloaded an update" >&2
    exit 1
  fi
done

# --- d. the Windows exe, stripped.
echo "d. Windows exe"
cmake --preset windows -B "$root/build/bench-windows" -DKELVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench-windows" -j2 --target kelvra_launcher
x86_64-w64-mingw32-strip -o "$results/KelvraLauncher.exe" "$root/build/bench-windows/KelvraLauncher.exe"
stat -c %s "$results/KelvraLauncher.exe" >"$results/exe-bytes"

# --- the table
stat -c %s "$out/jar-512.jar" >"$results/jar-bytes"
echo
python3 - "$results" <<'PY'
import statistics, sys
results = sys.argv[1]
def median(name):
    return statistics.median(float(line) for line in open("%s/%s" % (results, name)))
MIB = 1 << 20
jar = median("jar-bytes")
rows = []
def row(figure, measured, target, met):
    rows.append((figure, measured, target, "n/a" if met is None else ("yes" if met else "no")))

def throughput(case):
    return jar / median(case + ".times")
curl = throughput("curl-512")
for case, label in (("program-512-digest", "with sha256"), ("program-512", "without sha256")):
    ratio = throughput(case) / curl
    row("a. download throughput / curl's (%s)" % label, "%.2f" % ratio, ">= 0.90", ratio >= 0.9)
for case, dgst, label in (("program-512-digest", "dgst-512", ""),
                          ("program-512-digest-no-sha-ext", "dgst-512-no-sha-ext", ", no SHA extensions")):
    floor = max(median("curl-512.times"), median(dgst + ".times"))
    ratio = floor / median(case + ".times")
    row("a. download with sha256 / max(curl -o, openssl dgst -sha256)%s" % label, "%.2f" % ratio, ">= 0.90",
        ratio >= 0.9)
rss64, rss512 = median("program-64-digest.rss") / 1024, median("program-512-digest.rss") / 1024
row("b. peak RSS, 64 MiB jar", "%.1f MiB" % rss64, "<= 16 MiB", rss64 <= 16)
row("b. peak RSS, 512 MiB jar", "%.1f MiB" % rss512, "<= 16 MiB", rss512 <= 16)
row("b. RSS growth 64 -> 512 MiB", "%+.1f MiB" % (rss512 - rss64), "none (< 1 MiB)", rss512 - rss64 < 1)
for case, label in (("program", ""), ("program-signed", ", signed build")):
    startup = median("startup-%s.times" % case) / median("startup-floor.times")
    row("c. start-up%s / (java -version + curl manifest)" % label, "%.3f" % startup, "<= 1.10", startup <= 1.10)
resumed = median("resumed-512.times") / median("full-512.times")
row("e. resumed 512 MiB download (cut at half) / whole one, time", "%.2f" % resumed, "<= 0.75", resumed <= 0.75)
def download_time(run, pair, link):
    """The run's time less that of the run that found the jar up to date."""
    return median("%s-%s-%s.times" % (run, pair, link)) - median("same-%s-%s.times" % (pair, link))
for pair in ("guava", "demo", "level"):
    goal = pair == "guava"  # a few classes changed; the others cannot reuse much
    moved = median("delta-%s-loopback.bytes" % pair) / median("whole-%s-loopback.bytes" % pair)
    row("f. delta update, %s pair: bytes / whole jar's" % pair, "%.1f %%" % (100 * moved),
        "<= 10 %" if goal else "-", moved <= 0.10 if goal else None)
    for link, label in (("loopback", "loopback"), ("shaped", "20 Mbit/s")):
        time = download_time("delta", pair, link) / download_time("whole", pair, link)
        shaped = goal and link == "shaped"
        row("f. delta update, %s pair: time / whole download's, %s" % (pair, label), "%.2f" % time,
            "<= 0.15" if shaped else "-", time <= 0.15 if shaped else None)
runtime_mb = median("runtime-archive.bytes") / 1e6
install = median("runtime-install.times") - median("runtime-same.times")
ratio = install / median("runtime-curl-unzip.times")
row("g. installing a %.0f MB Java runtime / (curl -o + unzip -q)" % runtime_mb, "%.2f" % ratio, "<= 1.10",
    ratio <= 1.10)
row("d. Windows exe, stripped", "%.0f KiB" % (median("exe-bytes") / 1024), "-", None)

header = ("figure", "measured", "target", "met")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, header))
print(line)
print("-" * len(line))
for r in rows:
    print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)))

print()
print("details (medians of %d runs; all runs in %s):" % (len(open(results + "/curl-512.times").readlines()), results))
for case in ("curl-512", "curl-512-sync", "program-512", "program-512-digest", "program-512-digest-no-sha-ext",
             "dgst-512", "dgst-512-no-sha-ext"):
    print("  %-20s %6.3f s  %5.0f MiB/s  peak RSS %5.1f MiB"
          % (case, median(case + ".times"), throughput(case) / MIB, median(case + ".rss") / 1024))
for case in ("program-512", "program-512-digest"):
    print("  %s / (curl -o + sync of the file), the same durability: %.2f"
          % (case, throughput(case) / throughput("curl-512-sync")))
fsync = median("fsync-512.times")
print("  fsync of the 512 MiB jar in the program's run (strace): %.3f s;" % fsync)
print("    without it, the program's throughput would be %.2f (with sha256) and %.2f (without) of curl's"
      % (jar / (median("program-512-digest.times") - fsync) / curl, jar / (median("program-512.times") - fsync) / curl))
print("  start-up: program %.1f ms, signed build %.1f ms (two requests), floor %.1f ms"
      % (median("startup-program.times") * 1000, median("startup-program-signed.times") * 1000,
         median("startup-floor.times") * 1000))
for pair in ("guava", "demo", "level"):
    print("  delta, %s pair: %s" % (pair, open("%s/delta-%s-loopback.delta" % (results, pair)).read().strip()))
    print("    downloads (runs less the up-to-date run), loopback / 20 Mbit/s: whole %.3f s / %.3f s, delta %.3f s / %.3f s"
          % tuple(download_time(run, pair, link) for run in ("whole", "delta") for link in ("loopback", "shaped")))
print("  resumed download: %.3f s (%.0f MiB kept, read back and hashed first), whole: %.3f s"
      % (median("resumed-512.times"), median("resumed-kept.bytes") / MIB, median("full-512.times")))
print("  Java runtime (%.1f MB archive, %.0f MB unpacked): the run that installs it %.3f s, the same run with it"
      % (median("runtime-archive.bytes") / 1e6, median("runtime-unpacked.bytes") / 1e6,
         median("runtime-install.times")))
print("    installed %.3f s; curl -o + unzip -q %.3f s, with the files synced %.3f s (the install / that: %.2f)"
      % (median("runtime-same.times"), median("runtime-curl-unzip.times"), median("runtime-curl-unzip-sync.times"),
         install / median("runtime-curl-unzip-sync.times")))
PY
