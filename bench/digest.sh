#!/usr/bin/env bash
# Digest throughput of GetFileMD5 against `openssl dgst -md5` and `md5sum`, all on the same
# data in one run: a 1 GiB file in the page cache, and a tree of 2000 files of 64 KiB plus
# 200 of 1 MiB. Prints each tool's best time of several rounds and our speed as a ratio of
# theirs (above 1.0 means we are faster). The data lives under a temporary folder that is
# removed at the end.
#   ROUNDS=5 bench/digest.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${ROUNDS:-5}

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_UI=OFF \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BENCH=ON >/dev/null
cmake --build "$build" --target md5files -j 2 >/dev/null
ours="$build/bench/md5files"

data=$(mktemp -d "${TMPDIR:-/tmp}/digest-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT

echo "generating data in $data"
head -c 1073741824 /dev/urandom >"$data/big.bin"
mkdir -p "$data/tree"
for i in $(seq 1 2000); do head -c 65536 /dev/urandom >"$data/tree/s$i.bin"; done
for i in $(seq 1 200); do head -c 1048576 /dev/urandom >"$data/tree/m$i.bin"; done
tree_files=("$data"/tree/*)
cat "$data/big.bin" "${tree_files[@]}" >/dev/null # into the page cache

# Wall time of one run in seconds.
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# The three must agree before their times mean anything.
check() {
    local a b c
    a=$("$ours" "$@" | awk '{print $1}' | md5sum)
    b=$(md5sum "$@" | awk '{print $1}' | md5sum)
    c=$(openssl dgst -md5 -r "$@" | awk '{print $1}' | md5sum)
    if [ "$a" != "$b" ] || [ "$a" != "$c" ]; then
        echo "digests differ" >&2
        exit 1
    fi
}

report() { # label, our time, md5sum time, openssl time
    awk -v l="$1" -v o="$2" -v m="$3" -v s="$4" 'BEGIN {
        printf "%-22s ours %.3fs  md5sum %.3fs  openssl %.3fs  ratio vs md5sum %.2f  vs openssl %.2f\n",
            l, o, m, s, m / o, s / o }'
}

check "$data/big.bin"
check "${tree_files[@]}"

# Best of several rounds; each round runs the three tools one after another, so that a
# busy neighbour on the machine slows all of them alike.
o1="" m1="" s1="" o2="" m2="" s2=""
for _ in $(seq 1 "$rounds"); do
    o1=$(min "$o1" "$(timed "$ours" "$data/big.bin")")
    m1=$(min "$m1" "$(timed md5sum "$data/big.bin")")
    s1=$(min "$s1" "$(timed openssl dgst -md5 "$data/big.bin")")
    o2=$(min "$o2" "$(timed "$ours" "${tree_files[@]}")")
    m2=$(min "$m2" "$(timed md5sum "${tree_files[@]}")")
    s2=$(min "$s2" "$(timed openssl dgst -md5 "${tree_files[@]}")")
done

report "1 GiB file" "$o1" "$m1" "$s1"
report "tree 2000x64K+200x1M" "$o2" "$m2" "$s2"
