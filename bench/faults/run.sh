#!/usr/bin/env bash
# Downloads one large file over a poor network, in one run, with our engine, aria2c, curl and
# wget: nginx serves it on loopback behind fault_proxy.py, which cuts the connection after
# every CUT_MIB of body it relays and once stalls for STALL_S seconds (past the engine's
# 10 s idle limit). For each: the body bytes the server sent (counted at the proxy), the
# time to a verified whole file, and whether it ended with one. Prints ratios.
#   bench/faults/run.sh    SIZE_MIB=512 CUT_MIB=64 STALL_S=12 STALL_AT_MIB=(1.5 x CUT_MIB) RUNS=1
#   RESET=1                cuts with a reset instead of a FIN
#   LOGS=<folder>          keeps there each tool's output and the proxy's log of its responses
#   BASELINE=<git rev>     also runs the engine of that revision (built from a temporary
#                          worktree with this tree's driver), in the same run
# Timed: the tool's run plus, for a tool that does not check the file itself, md5sum of
# it (ours checks when its engine takes digests, aria2c with --checksum). Each tool starts
# from an empty folder and a fresh proxy. The commands:
#   ours     download_bench fetch (one job with the listed size and md5, as the update list gives)
#   aria2c   aria2c --max-tries=10 --checksum=md5=... (otherwise its defaults: retries at once)
#   curl     curl -C - in a shell loop of up to 11 tries, no pause between them: curl --retry 10
#            -C - does not retry a cut body (that needs --retry-all-errors), and its retries
#            (curl 7.88) start again at byte 0, pausing 1 s doubling to 512 s, so it never ends
#            a file cut more than 10 times and takes minutes for fewer cuts
#   wget     wget -c --tries=10 (its default pause grows by 1 s per retry, up to 10 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
size_mib=${SIZE_MIB:-512}
cut_mib=${CUT_MIB:-64}
stall_s=${STALL_S:-12}
stall_at_mib=${STALL_AT_MIB:-$((cut_mib * 3 / 2))}
runs=${RUNS:-1}
baseline=${BASELINE:-}
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps" # nginx, curl, aria2 and the build tools, when missing
command -v wget >/dev/null || { echo "needs wget (apt-get install wget)"; exit 1; }
source "$root/bench/lib/nginx.sh"
source "$root/bench/lib/race.sh"
source "$root/bench/lib/work.sh"
source "$root/bench/lib/baseline.sh"
proxy_pid=
stop_proxy() {
    if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; fi
    proxy_pid=
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target download_bench -j 2 >/dev/null
ours="$build/bench/download/download_bench"

start_work faults-bench
contenders=(ours)
if [ -n "$baseline" ]; then
    build_baseline "$baseline"
    contenders+=(base)
fi
contenders+=(aria2c curl wget)
trap 'stop_proxy; cleanup_baseline' EXIT

echo "making a $size_mib MiB file in $work ..."
mkdir -p "$work/www"
head -c "${size_mib}M" /dev/urandom >"$work/www/big.bin"
size=$(stat -c %s "$work/www/big.bin")
md5=$(md5sum "$work/www/big.bin" | cut -d' ' -f1)
start_nginx "keepalive_requests 100000;"

proxy_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$proxy_port/big.bin"
start_proxy() { # LOG
    rm -f "$work/proxy.ready"
    python3 "$root/bench/faults/fault_proxy.py" --port "$proxy_port" --upstream "$nginx_port" --log "$1" \
        --ready "$work/proxy.ready" --cut $((cut_mib << 20)) --stall-at $((stall_at_mib << 20)) \
        --stall "$stall_s" ${RESET:+--reset} &
    proxy_pid=$!
    for _ in $(seq 100); do [ -e "$work/proxy.ready" ] && return; sleep 0.05; done
    echo "the proxy did not start"; exit 1
}

verified() { [ "$(md5sum <"$out/big.bin" | cut -d' ' -f1)" = "$md5" ]; }
# Each tool ends with $out/big.bin; an exit status other than 0 is a failed download.
fetch_with() { # BENCH
    echo "$url $out/big.bin $size $md5" >"$work/big.list"
    "$1" fetch "$work/big.list" || return 1
    # An engine that takes no digests is followed by md5sum, as the other tools are.
    tail -1 "$work/log" | grep -q 'digests checked by the engine: yes' || verified
}
run_ours() { fetch_with "$ours"; }
run_base() { fetch_with "$base_bench"; }
run_aria2c() {
    aria2c -q --max-tries=10 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
        --checksum="md5=$md5" -d "$out" -o big.bin "$url"
}
run_curl() {
    local try
    for try in $(seq 11); do
        curl -sS -f -C - -o "$out/big.bin" "$url" && { verified; return; }
    done
    return 1
}
run_wget() { wget -q -c --tries=10 -P "$out" "$url" && verified; }

declare -A best bytes whole requests
for name in "${contenders[@]}"; do whole[$name]=no; done
for round in $(seq "$runs"); do
    for name in "${contenders[@]}"; do
        rm -rf "$out"; mkdir -p "$out"; sync
        log="$work/$name.$round.proxy"
        start_proxy "$log"
        echo "round $round: $name ..."
        s=$(now); status=0; "run_$name" >"$work/log" 2>&1 || status=$?; e=$(now)
        stop_proxy
        cp "$work/log" "$work/$name.$round.log"
        sent=$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^sent=/) n += substr($i, 6) } END { print n + 0 }' "$log")
        t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
        ok=no
        if [ "$status" = 0 ] && [ -f "$out/big.bin" ] && [ "$(stat -c %s "$out/big.bin")" = "$size" ] && verified; then ok=yes; fi
        [ "$ok" = yes ] || { echo "  $name ended without a whole file (status $status):"; tail -3 "$work/log" | sed 's/^/    /'; }
        # The best round that ended whole, else the last round.
        if [ "$ok" = yes ] && { [ "${whole[$name]}" = no ] || awk -v t="$t" -v b="${best[$name]}" 'BEGIN { exit !(t < b) }'; }; then
            best[$name]=$t bytes[$name]=$sent whole[$name]=yes requests[$name]=$(wc -l <"$log")
        elif [ "${whole[$name]}" = no ]; then
            best[$name]=$t bytes[$name]=$sent requests[$name]=$(wc -l <"$log")
        fi
    done
done

if [ -n "${LOGS:-}" ]; then mkdir -p "$LOGS" && cp "$work"/*.proxy "$work"/*.[0-9]*.log "$LOGS/"; fi

# The best time among the other tools that ended whole.
others_best=
for name in aria2c curl wget; do
    [ "${whole[$name]}" = yes ] || continue
    if [ -z "$others_best" ] || awk -v t="${best[$name]}" -v b="$others_best" 'BEGIN { exit !(t < b) }'; then
        others_best=${best[$name]}
    fi
done

echo
echo "== $size_mib MiB file, cut every $cut_mib MiB$([ -n "${RESET:-}" ] && echo ' (reset)'), one ${stall_s} s stall at $stall_at_mib MiB; best of $runs =="
echo "   bytes: body bytes the server sent / file size; time: seconds to a verified whole file / best of aria2c, curl, wget"
printf '   %-14s %-6s %12s %8s %9s %8s %10s\n' tool whole bytes ratio requests seconds "time/best"
for name in "${contenders[@]}"; do
    label=$name
    [ "$name" != base ] || label="base (${baseline})"
    printf '   %-14s %-6s %12s %8s %9s %8.2f %10s\n' "$label" "${whole[$name]}" "${bytes[$name]}" \
        "$(ratio "${bytes[$name]}" "$size")" "${requests[$name]}" "${best[$name]}" \
        "$( [ -n "$others_best" ] && [ "${whole[$name]}" = yes ] && ratio "${best[$name]}" "$others_best" || echo -)"
done
