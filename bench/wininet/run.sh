#!/usr/bin/env bash
# Throughput of one large download on loopback, in one run: the platform layer's
# HttpConnection over WinINet (cross-built, under Wine), the same connection over libcurl
# (native), and curl itself. nginx serves the file; each download lands in memory (tmpfs)
# and is checked against the served file. Prints MB/s and ratios (ours / curl's time).
#   bench/wininet/run.sh            SIZE_MIB=512 RUNS=3 by default
# Wine, mingw-w64, nginx and curl come from Debian's packages (scripts/setup-deps).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size_mib=${SIZE_MIB:-512}
runs=${RUNS:-3}
out_base=${OUT_BASE:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps"
source "$root/bench/lib/nginx.sh"

win=$root/build-bench-win32
native=$root/build-bench-platform
cmake -S "$root" -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_PLATFORM_ONLY=ON -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BENCH=ON >/dev/null
cmake --build "$win" --target http_fetch -j 2 >/dev/null
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_PLATFORM_ONLY=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BENCH=ON >/dev/null
cmake --build "$native" --target http_fetch -j 2 >/dev/null

work=$(mktemp -d)
out=$(mktemp -d "$out_base/wininet-bench.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    wineserver -k 2>/dev/null || true
    rm -rf "$work" "$out"
}
trap cleanup EXIT

echo "making a ${size_mib} MiB file and a Wine prefix ..."
mkdir -p "$work/www" "$work/tmp"
head -c "${size_mib}M" /dev/urandom >"$work/www/big.bin"
wineboot --init >/dev/null 2>&1

start_nginx
port=$nginx_port
url="http://127.0.0.1:$port/big.bin"
expected=$(md5sum <"$work/www/big.bin" | cut -d' ' -f1)

check() { # file
    [ "$(md5sum <"$1" | cut -d' ' -f1)" = "$expected" ] || { echo "downloaded file differs: $1" >&2; exit 1; }
    rm -f "$1"
}
# Each contender prints the seconds of its transfer alone.
run_wininet() { wine "$win/bench/wininet/http_fetch.exe" 127.0.0.1 "$port" /big.bin "Z:${out//\//\\}\\w.bin" | cut -d' ' -f2; check "$out/w.bin"; }
run_libcurl() { "$native/bench/wininet/http_fetch" 127.0.0.1 "$port" /big.bin "$out/l.bin" | cut -d' ' -f2; check "$out/l.bin"; }
run_curl() { curl -s -o "$out/c.bin" -w '%{time_total}\n' "$url"; check "$out/c.bin"; }

best_wininet= best_libcurl= best_curl=
for _ in $(seq "$runs"); do # rounds interleave the contenders so load from elsewhere hits them alike
    for name in wininet libcurl curl; do
        sync
        t=$("run_$name")
        eval "b=\${best_$name}"
        if [ -z "$b" ] || python3 -c "import sys; sys.exit(0 if $t < $b else 1)"; then eval "best_$name=$t"; fi
    done
done

python3 - "$size_mib" "$best_wininet" "$best_libcurl" "$best_curl" <<'PY'
import sys
mib, wininet, libcurl, curl = int(sys.argv[1]), *map(float, sys.argv[2:])
mb = mib * 1048576 / 1e6
print("one %d MiB file over loopback, best of the runs:" % mib)
for name, t in (("WinINet under Wine", wininet), ("libcurl (native)", libcurl), ("curl", curl)):
    print("  %-20s %7.0f MB/s   time / curl's: %.2f" % (name, mb / t, t / curl))
PY
