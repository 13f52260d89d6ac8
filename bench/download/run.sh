#!/usr/bin/env bash
# Compares the download engine and the resource plan with curl, aria2c and md5sum on the
# same data, served by nginx on loopback, in one run. Prints ratios (ours / theirs), and
# the large file's speed as a fraction of the loopback limit (curl into /dev/null, which
# only receives). Ours checks every file's md5 as it arrives (unless DIGESTS=0), so each
# part also compares with the same check done by hand (curl, then md5sum).
#   bench/download/run.sh            BIG_MIB=1024 SMALL=2000 MEDIUM=200 RUNS=5 by default
#   DIGESTS=0                        lists the files without their md5 (the engine then has
#                                    nothing to check; by default each job carries its listed
#                                    size and md5, as the update list gives them)
#   BASELINE=<git rev>               also runs the engine of that revision (built from a
#                                    temporary worktree with this tree's driver) in the same
#                                    rounds, and prints ours against it
# nginx, curl and aria2 come from Debian's packages (scripts/setup-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
big_mib=${BIG_MIB:-1024}
small=${SMALL:-2000}
medium=${MEDIUM:-200}
runs=${RUNS:-5}
# Downloads land in memory (tmpfs) when there is one, so the disk's write-back does not
# decide the figures; OUT_BASE=/some/disk/folder measures with the disk instead.
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps" # nginx, curl, aria2 and the build tools, when missing
source "$root/bench/lib/nginx.sh"
source "$root/bench/lib/race.sh"
source "$root/bench/lib/work.sh"
source "$root/bench/lib/baseline.sh"
baseline=${BASELINE:-}
digests=${DIGESTS:-1}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target download_bench -j 2 >/dev/null
ours="$build/bench/download/download_bench"

start_work download-bench
[ -z "$baseline" ] || build_baseline "$baseline"
echo "making data in $work ..."
mkdir -p "$work/www" "$work/tmp"
head -c "${big_mib}M" /dev/urandom >"$work/www/big.bin"
make_files "$work/www" "$small" "$medium"

start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
port=$nginx_port
base="http://127.0.0.1:$port"

# A fetch list's line for a served file: its address, where it goes, its size and md5.
list_line() { # FILE (under www) SAVE-PATH
    local sum=
    [ "$digests" = 0 ] || sum=$(md5sum <"$work/www/$1" | cut -d' ' -f1)
    echo "$base/$1 $2 $(stat -c %s "$work/www/$1") $sum"
}

# 1. One large file, and the loopback limit: curl receiving it into /dev/null.
list_line big.bin "$out/big.bin" >"$work/big.list"
run_curl_big() { curl -sf -o "$out/big.bin" "$base/big.bin"; }
run_null_big() { curl -sf -o /dev/null "$base/big.bin"; }
# curl then md5sum: a verified download by hand, what ours does in one go (the file is
# fetched again in each round, so md5sum reads it from the page cache as ours has it).
run_sum_big() { curl -sf -o "$out/big.bin" "$base/big.bin" && md5sum "$out/big.bin" >/dev/null; }
run_ours_big() { "$ours" fetch "$work/big.list"; }
run_base_big() { "$base_bench" fetch "$work/big.list"; }
race null_big curl_big sum_big ${baseline:+base_big} ours_big
mem_big=$(grep -o 'idle [0-9]*, after [0-9]*' "$work/ours_big.log")

# 4. Peak memory: the same run on one small file, for the baseline.
list_line small/s0.bin "$out/s0.bin" >"$work/one.list"
"$ours" fetch "$work/one.list" >"$work/one.log"
mem_small=$(grep -o 'idle [0-9]*, after [0-9]*' "$work/one.log")

# 2. Many files on two connections.
: >"$work/many.list"; : >"$work/many.curl"; : >"$work/many.aria2"
for f in $(cd "$work/www" && ls small/*.bin medium/*.bin); do
    name=${f//\//_}
    list_line "$f" "$out/$name" >>"$work/many.list"
    printf 'url = "%s"\noutput = "%s"\n' "$base/$f" "$out/$name" >>"$work/many.curl"
    printf '%s\n  out=%s\n' "$base/$f" "$name" >>"$work/many.aria2"
done
files=$((small + medium))
run_curl_many() { curl -sf --parallel --parallel-max 2 -K "$work/many.curl"; }
run_aria_many() {
    aria2c -q -j2 -x1 -s1 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
        -d "$out" -i "$work/many.aria2"
}
run_ours_many() { "$ours" fetch "$work/many.list"; }
run_base_many() { "$base_bench" fetch "$work/many.list"; }
race curl_many aria_many ${baseline:+base_many} ours_many
# The files our engine wrote in its last round must be those served, byte for byte.
for f in $(cd "$work/www" && ls small/*.bin medium/*.bin); do
    cmp -s "$work/www/$f" "$out/${f//\//_}" || { echo "ours wrote $f wrongly"; exit 1; }
done

# 3. The resource plan over those files against md5sum -c, page cache warm for both.
(cd "$work/www" && md5sum small/*.bin medium/*.bin | sed "s|  |  $work/www/|") >"$work/sums"
run_md5() { md5sum -c --quiet "$work/sums"; }
run_plan() { "$ours" plan "$work/sums"; }
race md5 plan
grep -q "planned 0 of $files" "$work/plan.log" || { cat "$work/plan.log"; echo "plan disagrees with md5sum"; exit 1; }

t_curl_big=$best_curl_big t_ours_big=$best_ours_big t_null_big=$best_null_big t_sum_big=$best_sum_big
t_curl_many=$best_curl_many t_aria_many=$best_aria_many t_ours_many=$best_ours_many
t_md5=$best_md5 t_plan=$best_plan
echo
echo "== results (best of $runs; ratio > 1 means ours is faster) =="
printf '1. %s MiB file      ours %.2fs  curl %.2fs  curl -o /dev/null %.2fs  throughput ours/curl %s  ours/receive-only %s\n' \
    "$big_mib" "$t_ours_big" "$t_curl_big" "$t_null_big" "$(ratio "$t_curl_big" "$t_ours_big")" \
    "$(ratio "$t_null_big" "$t_ours_big")"
printf '   verified by hand: curl -o + md5sum %.2fs  ours/it %s\n' "$t_sum_big" "$(ratio "$t_sum_big" "$t_ours_big")"
printf '2. %s files         ours %.2fs  curl %.2fs  aria2c %.2fs  files/s ours/curl %s  ours/aria2c %s\n' \
    "$files" "$t_ours_many" "$t_curl_many" "$t_aria_many" \
    "$(ratio "$t_curl_many" "$t_ours_many")" "$(ratio "$t_aria_many" "$t_ours_many")"
verified_many=$(awk -v a="$t_curl_many" -v b="$t_md5" 'BEGIN { print a + b }')
printf '   verified by hand: curl -Z, then md5sum -c (3.) %.2fs  ours/it %s\n' "$verified_many" \
    "$(ratio "$verified_many" "$t_ours_many")"
printf '3. plan of %s files ours %.2fs  md5sum -c %.2fs  files/s ours/md5sum %s\n' \
    "$files" "$t_plan" "$t_md5" "$(ratio "$t_md5" "$t_plan")"
if [ -n "$baseline" ]; then
    printf '   %s (before)  1: %.2fs, ours/it %s, it/receive-only %s   2: %.2fs, ours/it %s, it/curl %s\n' \
        "$baseline" "$best_base_big" "$(ratio "$best_base_big" "$t_ours_big")" "$(ratio "$t_null_big" "$best_base_big")" \
        "$best_base_many" "$(ratio "$best_base_many" "$t_ours_many")" "$(ratio "$t_curl_many" "$best_base_many")"
fi
echo "4. peak memory KiB   ${big_mib} MiB file: $mem_big;  64 KiB file: $mem_small"
