#!/usr/bin/env bash
# The update window under load, in one run, served by nginx on loopback:
#  1. window-thread latency (a probe posted every 2 ms, post to handling) while a BIG_MIB
#     resource floods the window with progress notices, against the same probe on an idle
#     window;
#  2. the client phase end to end (list, package download, digest check, package run,
#     install record) against `curl -o` of the same package plus `md5sum`.
#   bench/window/run.sh       BIG_MIB=1024 PKG_MIB=512 RUNS=5 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench-ui}
big_mib=${BIG_MIB:-1024}
pkg_mib=${PKG_MIB:-512}
runs=${RUNS:-5}
# Files land in memory (tmpfs) when there is one, so the disk's write-back does not decide.
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps"
source "$root/bench/lib/nginx.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=ON >/dev/null
cmake --build "$build" --target window_bench -j 2 >/dev/null
ours="$build/bench/window/window_bench"
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false"

work=$(mktemp -d "$out_base/window-bench.XXXXXX")
cleanup() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www/r" "$work/www/pkg" "$work/tmp" "$work/out"

echo "making data in $work ..."
head -c "${big_mib}M" /dev/urandom >"$work/www/r/big.bin"
# The package: a script that writes the game beside itself and exits, then its payload.
{
    printf '#!/bin/sh\nprintf game > "$(dirname "$0")/game.bin"\nexit 0\n'
    head -c "${pkg_mib}M" /dev/urandom
} >"$work/www/pkg/setup.sh"
pkg_md5=$(md5sum <"$work/www/pkg/setup.sh" | cut -d' ' -f1)
printf game >"$work/installed.bin"
installed_md5=$(md5sum <"$work/installed.bin" | cut -d' ' -f1)
# The engine checks what it receives against the list's digest.
big_md5=$(md5sum <"$work/www/r/big.bin" | cut -d' ' -f1)

start_nginx "tcp_nopush on;"
port=$nginx_port
base="http://127.0.0.1:$port"
cat >"$work/www/resources.xml" <<XML
<root><config url="$base/" ver="2" addtionalParams=""/>
<client><res file="pkg/setup.sh" size="1" md5="$installed_md5" savePath="$work/out/game/"/></client>
<resources><pack name="p"><res file="r/big.bin" size="$((big_mib * 1048576))" md5="$big_md5" savePath="$work/out/res/big.bin"/></pack></resources></root>
XML
cat >"$work/www/client.xml" <<XML
<root><config url="$base/" ver="2" addtionalParams=""/>
<client><res file="pkg/setup.sh" size="$(stat -c %s "$work/www/pkg/setup.sh")" md5="$pkg_md5" savePath="$work/out/game/"/></client>
<resources/></root>
XML

# A fresh registry store and temporary folder for each run of ours.
fresh() {
    rm -rf "$work/out" "$work/home"; mkdir -p "$work/out" "$work/home/config" "$work/home/tmp"
    mkdir -m 700 "$work/home/run"
    export XDG_CONFIG_HOME="$work/home/config" TMPDIR="$work/home/tmp" HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "1. window-thread latency (the update window; a bare thread that only counts the same notices; idle)"
fresh; idle=$("$ours" idle)
echo "   idle window: $idle"
worst() { echo "$1" | sed -E 's/.*worst ([0-9.]+) ms.*/\1/'; }
seconds() { echo "$1" | sed -E 's/.* in ([0-9.]+) s.*/\1/'; }
median() { echo "$1" | sed -E 's/.*median ([0-9.]+) ms.*/\1/'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b) ? a : b }'; }
worst_window=0 worst_bare=0 medians_window= medians_bare= times_window= times_bare=
for i in $(seq "$runs"); do
    fresh
    line=$("$ours" latency "$base/resources.xml" "$work/installed.bin" "$installed_md5")
    cmp -s "$work/www/r/big.bin" "$work/out/res/big.bin" || { echo "the resource was written wrongly"; exit 1; }
    echo "   run $i window: $line"
    worst_window=$(max "$(worst "$line")" "$worst_window"); medians_window="$medians_window $(median "$line")"
    times_window="$times_window $(seconds "$line")"
    fresh
    line=$("$ours" bare "$base/r/big.bin" "$work/out/big.bin" $((big_mib * 1048576)) "$big_md5")
    cmp -s "$work/www/r/big.bin" "$work/out/big.bin" || { echo "the bare download was written wrongly"; exit 1; }
    echo "   run $i bare:   $line"
    worst_bare=$(max "$(worst "$line")" "$worst_bare"); medians_bare="$medians_bare $(median "$line")"
    times_bare="$times_bare $(seconds "$line")"
done
median_of() { echo "$@" | tr ' ' '\n' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "2. client phase end to end against curl -o + md5sum (${pkg_mib} MiB package)"
best_ours= best_curl=
for i in $(seq "$runs"); do
    fresh; sync
    line=$("$ours" client "$base/client.xml")
    t_ours=$(echo "$line" | sed -E 's/client phase ([0-9.]+) s.*/\1/')
    [ "$(cat "$work/out/game/game.bin")" = game ] || { echo "the package did not run"; exit 1; }
    [ "${line##*recorded }" = "$pkg_md5" ] || { echo "no install record: $line"; exit 1; }
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    s=$(date +%s.%N)
    curl -sf -o "$work/out/setup.sh" "$base/pkg/setup.sh"
    sum=$(md5sum "$work/out/setup.sh" | cut -d' ' -f1)
    e=$(date +%s.%N)
    [ "$sum" = "$pkg_md5" ] || { echo "curl fetched something else"; exit 1; }
    t_curl=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    echo "   run $i: ours ${t_ours}s  curl+md5sum ${t_curl}s"
    if [ -z "$best_ours" ] || awk -v a="$t_ours" -v b="$best_ours" 'BEGIN { exit !(a < b) }'; then best_ours=$t_ours; fi
    if [ -z "$best_curl" ] || awk -v a="$t_curl" -v b="$best_curl" 'BEGIN { exit !(a < b) }'; then best_curl=$t_curl; fi
done

echo
echo "== results =="
printf '1. latency over %s runs of a %s MiB download: window median %s ms, worst %.1f ms (%s of the 50 ms target);\n   bare thread median %s ms, worst %.1f ms; worst window/bare %s; idle window: %s\n' \
    "$runs" "$big_mib" "$(median_of $medians_window)" "$worst_window" "$(ratio "$worst_window" 50)" \
    "$(median_of $medians_bare)" "$worst_bare" "$(ratio "$worst_window" "$worst_bare")" "$idle"
printf '   download time, median of %s runs: window %ss  bare %ss  window/bare %s (target <= 1.1)\n' \
    "$runs" "$(median_of $times_window)" "$(median_of $times_bare)" \
    "$(ratio "$(median_of $times_window)" "$(median_of $times_bare)")"
printf '2. client phase, best of %s: ours %.2fs  curl+md5sum %.2fs  speed ours/theirs %s; time ours/theirs %s (target <= 1.2)\n' \
    "$runs" "$best_ours" "$best_curl" "$(ratio "$best_curl" "$best_ours")" "$(ratio "$best_ours" "$best_curl")"
