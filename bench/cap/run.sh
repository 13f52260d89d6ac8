#!/usr/bin/env bash
# The download rate cap, in one run: nginx on loopback serves two files with a rate of its
# own per connection (LINK_MB / 2 MB/s each, so the engine's two workers together have a
# link of LINK_MB MB/s), and our engine fetches them first uncapped, then capped at CAP_MB
# MB/s. Prints the bytes received by the end of each second of the capped run and the rate
# over its first 10 s against the cap (MB = 10^6 bytes).
#   bench/cap/run.sh    LINK_MB=100 CAP_MB=20 FILE_MB=150
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
link_mb=${LINK_MB:-100}
cap_mb=${CAP_MB:-20}
file_mb=${FILE_MB:-150}
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps"
source "$root/bench/lib/nginx.sh"
source "$root/bench/lib/work.sh"
start_work cap

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target download_bench >/dev/null
ours="$build/bench/download/download_bench"

mkdir -p "$work/www"
for f in a b; do head -c "$((file_mb * 1000000))" /dev/urandom >"$work/www/$f.bin"; done
start_nginx "limit_rate $((link_mb * 1000000 / 2));"
: >"$work/list"
for f in a b; do
    echo "http://127.0.0.1:$nginx_port/$f.bin $out/$f.bin $((file_mb * 1000000)) $(md5sum <"$work/www/$f.bin" | cut -d' ' -f1)" >>"$work/list"
done

rate_of() { # LOG: MB/s over the whole run
    sed -n 's/.* \([0-9]*\) bytes in \([0-9.]*\) s.*/\1 \2/p' "$1" | awk '{ printf "%.1f", $1 / $2 / 1e6 }'
}
"$ours" fetch "$work/list" >"$work/uncapped.log"
rm -f "$out"/*
MAX_RATE=$((cap_mb * 1000000)) "$ours" fetch "$work/list" >"$work/capped.log"
grep -q '0 failed' "$work/capped.log" || { cat "$work/capped.log"; exit 1; }

echo "link: $(rate_of "$work/uncapped.log") MB/s uncapped (nginx: $link_mb MB/s over two connections)"
echo "capped at $cap_mb MB/s, bytes received by the end of each second:"
grep '^at ' "$work/capped.log"
ten=$(sed -n 's/^at 10 s: //p' "$work/capped.log")
if [ -n "$ten" ]; then
    awk -v b="$ten" -v cap="$cap_mb" 'BEGIN {
        r = b / 10 / 1e6; printf "over the first 10 s: %.2f MB/s, %.3f x the cap (goal 0.9 to 1.1)\n", r, r / cap }'
fi
echo "whole capped run: $(rate_of "$work/capped.log") MB/s"
