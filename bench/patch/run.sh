#!/usr/bin/env bash
# Patch size of a large file: the bytes a player at the old version needs from the server
# for the new one, with the chunk indexes of `launcher-publish make` (as `launcher-publish
# diff` counts them: the index plus the ranges the reuse plan fetches) against zsync (its
# control file plus the ranges it asks nginx for, from nginx's log), for four changes to
# one file: 1 % rewritten in 20 scattered places, 4 MiB inserted at the start, the last byte
# changed, an unrelated file. Also: cutting the old copy into chunks against MD5 over the
# same bytes, and make's time and the index's size extrapolated to a 20 GiB tree.
# Then the time to a verified whole file at the save path, on loopback and through a relay
# shaped to RATE_MB MB/s (default 10): the launcher's engine reusing the old copy at the
# save path (patch_bench, the list entry naming the index), the same engine fetching the
# whole file, and zsync; with the engine's time split by step (patch_bench.cpp says how).
#   bench/patch/run.sh                  SIZE_MIB=2048 by default
#   SIZE_MIB=256 bench/patch/run.sh     a quicker run (ZSYNC_TIMEOUT=1800 seconds by default)
#   CHANGES="scattered inserted"        the changes measured (default: all four)
#   SHAPED="scattered last-byte"        those also timed through the relay (default: all
#                                       but the unrelated file, whose zsync scan alone takes
#                                       most of an hour at 2 GiB)
# Every contender starts as a player's update does, with the old copy where the new file
# goes: the engine's received file, and zsync's output (which it reads as its seed), replace it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
size_mib=${SIZE_MIB:-2048}
out_base=${OUT_BASE:-${TMPDIR:-/tmp}}

"$root/scripts/setup-deps"
source "$root/bench/lib/nginx.sh"
source "$root/bench/lib/work.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target launcher-publish chunk_speed patch_bench -j 2 >/dev/null
tool="$build/src/launcher-publish"

start_work patch-bench
size=$((size_mib * 1024 * 1024))
mkdir -p "$work/old/client" "$work/old/res" "$work/www"
echo "making a file of $size_mib MiB in $work ..."
head -c "$size" /dev/urandom >"$work/old/res/big.pak"
echo 'setup' >"$work/old/client/setup.bin"

# Wall time of one run in seconds.
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
make_list() { # tree, extra options...
    local tree=$1
    shift
    "$tool" make --root "$tree" --url http://127.0.0.1/ --ver 1 --game-id bench --client client/setup.bin --pack res=res \
        --serial 1 "$@" -o "$tree/list.xml"
}

echo "cutting against MD5 ..."
speed=$("$build/bench/patch/chunk_speed" "$work/old/res/big.pak" 3)

nginx_access_log="log_format bytes '\$request_uri \$body_bytes_sent'; access_log $work/access.log bytes;"
start_nginx
base="http://127.0.0.1:$nginx_port"

rate_mb=${RATE_MB:-10}
shaped_changes=" ${SHAPED-scattered inserted last-byte} "
relay_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$root/bench/lib/shape_relay.py" --port "$relay_port" --upstream "$nginx_port" --rate $((rate_mb * 1000000)) \
    --ready "$work/relay.ready" &
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true; cleanup_work' EXIT
for _ in $(seq 50); do [ -e "$work/relay.ready" ] && break; sleep 0.1; done
shaped="http://127.0.0.1:$relay_port"

# Each change makes www/new/res/big.pak from the old file.
change() {
    local new="$work/www/new/res/big.pak"
    rm -rf "$work/www/new"
    mkdir -p "$work/www/new/res" "$work/www/new/client"
    cp "$work/old/client/setup.bin" "$work/www/new/client/"
    case $1 in
    scattered)
        cp "$work/old/res/big.pak" "$new"
        python3 - "$new" "$size" <<'PY'
import os, random, sys
path, size = sys.argv[1], int(sys.argv[2])
piece = size // 100 // 20
random.seed(7)
with open(path, "r+b") as f:
    for i in range(20):
        f.seek(i * (size // 20) + random.randrange(size // 20 - piece))
        f.write(os.urandom(piece))
PY
        ;;
    inserted) { head -c 4M /dev/urandom; cat "$work/old/res/big.pak"; } >"$new" ;;
    last-byte)
        cp "$work/old/res/big.pak" "$new"
        printf '\x5a' | dd of="$new" bs=1 seek=$((size - 1)) conv=notrunc status=none
        ;;
    unrelated) head -c "$size" /dev/urandom >"$new" ;;
    esac
}

ours_bytes() { # diff's figure for big.pak
    "$tool" diff "$work/old" "$work/www/new/list.xml" | awk -F'[: ]+' '$1 == "res/big.pak" { print $2 }'
}

zsync_bytes() { # [BASE]: the control file and every range nginx sent for it
    local from=${1:-$base}
    : >"$work/access.log"
    kill -USR1 "$(cat "$work/nginx.pid")" # reopen the log
    sleep 0.2
    [ -e "$work/www/new/res/big.pak.zsync" ] ||
        (cd "$work/www/new/res" && zsyncmake -u big.pak -o big.pak.zsync big.pak >/dev/null 2>&1)
    rm -rf "$work/zs"
    mkdir -p "$work/zs"
    cp "$work/old/res/big.pak" "$work/zs/big.pak"
    sync
    local start=$EPOCHREALTIME
    # Against an unrelated file zsync's scan of the old copy is slow (13 minutes for 2 GiB).
    if ! (cd "$work/zs" && timeout "${ZSYNC_TIMEOUT:-1800}" zsync -q -o "$work/zs/big.pak" \
        "$from/new/res/big.pak.zsync" >/dev/null 2>&1); then
        echo "zsync failed or took longer than ${ZSYNC_TIMEOUT:-1800}s" >&2
        exit 1
    fi
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }' >"$work/zsync.time"
    cmp -s "$work/zs/big.pak" "$work/www/new/res/big.pak" || { echo "zsync made another file" >&2; exit 1; }
    rm -rf "$work/zs"
    sleep 0.2
    awk '{ n += $2 } END { print n + 0 }' "$work/access.log"
}

# The engine on the new big.pak, the old copy at the save path: MODE reuse (the entry naming
# the index) or whole (no index named), from BASE; prints patch_bench's line.
engine() { # MODE BASE
    local entry save="$work/player/big.pak"
    rm -rf "$work/player"
    mkdir -p "$work/player"
    entry=$(python3 - "$work/www/new/list.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
for res in ET.parse(sys.argv[1]).getroot().iter("res"):
    if res.get("file") == "res/big.pak":
        print(res.get("size"), res.get("md5"), res.get("sha256"), res.get("chunks"))
PY
)
    read -r esize emd5 esha echunks <<<"$entry"
    [ "$1" = reuse ] || echunks=
    cp "$work/old/res/big.pak" "$save"
    sync
    "$build/bench/patch/patch_bench" "$2/new/res/big.pak" "$save" "$esize" "$emd5" "$esha" $echunks ||
        { echo "the engine failed ($1 from $2)" >&2; exit 1; }
    cmp -s "$save" "$work/www/new/res/big.pak" || { echo "the engine placed another file ($1)" >&2; exit 1; }
}
field() { # LINE NAME: the value after NAME in a patch_bench line
    awk -v n="$2" '{ for (i = 1; i < NF; i++) if ($i == n) { print $(i + 1); exit } }' <<<"$1"
}

make_time=
index_bytes=
declare -A ours theirs ztime new_size lreuse lwhole sreuse swhole szsync
changes=${CHANGES:-scattered inserted last-byte unrelated}
for c in $changes; do
    echo "change: $c ..."
    change "$c"
    if [ -z "$make_time" ]; then
        make_time=$(timed make_list "$work/www/new")
        plain_time=$(timed make_list "$work/www/new" --no-chunks)
    fi
    make_list "$work/www/new" --sha256 2>/dev/null
    index_bytes=$(stat -c %s "$work/www/new/res/big.pak.chunks")
    new_size[$c]=$(stat -c %s "$work/www/new/res/big.pak")
    ours[$c]=$(ours_bytes)
    theirs[$c]=$(zsync_bytes)
    ztime[$c]=$(cat "$work/zsync.time")
    lreuse[$c]=$(engine reuse "$base")
    lwhole[$c]=$(engine whole "$base")
    if [[ $shaped_changes == *" $c "* ]]; then
        echo "  through the relay at $rate_mb MB/s ..."
        sreuse[$c]=$(engine reuse "$shaped")
        swhole[$c]=$(engine whole "$shaped")
        zsync_bytes "$shaped" >/dev/null
        szsync[$c]=$(cat "$work/zsync.time")
    fi
    rm -rf "$work/player"
done
make_list "$work/old" 2>/dev/null # for the old side's list

pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f %%", 100 * a / b }'; }
mib() { awk -v a="$1" 'BEGIN { printf "%.1f MiB", a / 1048576 }'; }

echo
echo "== bytes from the server for a $size_mib MiB file (ours: index + ranges of the reuse plan; zsync: control file + ranges) =="
printf '%-28s %22s %22s   %s\n' change ours zsync "ours / zsync"
for c in $changes; do
    printf '%-28s %13s %8s %13s %8s   %s\n' "$c" "$(mib "${ours[$c]}")" "$(pct "${ours[$c]}" "${new_size[$c]}")" \
        "$(mib "${theirs[$c]}")" "$(pct "${theirs[$c]}" "${new_size[$c]}")" \
        "$(awk -v a="${ours[$c]}" -v b="${theirs[$c]}" 'BEGIN { printf "%.2f", a / b }')"
done
echo "zsync's time on loopback (scan of the old copy and fetch): $(for c in $changes; do printf '%s %ss  ' "$c" "${ztime[$c]}"; done)"
echo
echo "== cutting the old copy ($size_mib MiB in the page cache) =="
echo "$speed"
echo
echo "== make with chunk indexes =="
awk -v t="$make_time" -v p="$plain_time" -v i="$index_bytes" -v s="$size" 'BEGIN {
    k = 20 * 1073741824 / s
    printf "make %.2fs (%.2fs without indexes: %.2fx); index %d bytes (%.4f %% of the file)\n", t, p, t / p, i, 100 * i / s
    printf "extrapolated to 20 GiB: make %.0fs, indexes %.1f MiB\n", t * k, i * k / 1048576 }'

echo
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
split_of() { # a patch_bench line: the engine's steps
    printf 'first %ss, copy %ss, fetch %ss, check %ss' "$(field "$1" first)" "$(field "$1" copy)" \
        "$(field "$1" fetch)" "$(field "$1" check)"
}
time_rows() { # TITLE ARRAY-PREFIX
    local title=$1 r w z c
    echo "== time to a verified whole file at the save path, $title (seconds) =="
    printf '%-12s %9s %9s %9s   %14s %12s   %s\n' change reuse whole zsync "whole / reuse" "zsync / reuse" \
        "reuse's steps (first: index fetched and old copy cut)"
    for c in $changes; do
        if [ "$2" = l ]; then
            r=$(field "${lreuse[$c]}" ok) w=$(field "${lwhole[$c]}" ok) z=${ztime[$c]} line=${lreuse[$c]}
        else
            [ -n "${sreuse[$c]:-}" ] || continue
            r=$(field "${sreuse[$c]}" ok) w=$(field "${swhole[$c]}" ok) z=${szsync[$c]} line=${sreuse[$c]}
        fi
        printf '%-12s %9s %9s %9s   %14s %12s   %s\n' "$c" "$r" "$w" "$z" "$(ratio_of "$w" "$r")" \
            "$(ratio_of "$z" "$r")" "$(split_of "$line")"
    done
}
time_rows "nginx on loopback" l
echo
time_rows "through a relay shaped to $rate_mb MB/s" s
echo
echo "== the engine's bytes from the network (reuse, loopback) =="
for c in $changes; do
    printf '%-12s %13s %8s   (diff said %s)\n' "$c" "$(mib "$(field "${lreuse[$c]}" network)")" \
        "$(pct "$(field "${lreuse[$c]}" network)" "${new_size[$c]}")" "$(mib "${ours[$c]}")"
done
first_change=${changes%% *}
echo "whole-file loopback steps, $first_change (first: the first bytes): $(split_of "${lwhole[$first_change]}")"
echo "measured on $(git -C "$root" rev-parse --short HEAD)"
