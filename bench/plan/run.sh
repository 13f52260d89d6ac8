#!/usr/bin/env bash
# The resource plan of a start with nothing to update, in one run on the same files:
# with the digest record, as before it (every listed file hashed), and a stat-only walk of
# the same files (`find -printf`), the limit of any plan that looks at every file; on 4 GiB
# in 32 files of 128 MiB and on 100,000 small files. Then --verify's hashing (the record
# ignored, every file hashed) against `md5sum -c` on two cores, with the worst lateness of
# a 10 ms timer on the plan's own thread meanwhile (the window's thread in the launcher).
# Best of ROUNDS rounds, files in the page cache; prints times and ratios. The plan's times
# are its own (plan_bench measures from the list in memory to the decision); the tools'
# are their whole runs.
#   ROUNDS=3 bench/plan/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${ROUNDS:-3}

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_UI=OFF \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BENCH=ON >/dev/null
cmake --build "$build" --target plan_bench -j 4 >/dev/null
plan="$build/bench/plan/plan_bench"

data=$(mktemp -d "${TMPDIR:-/tmp}/plan-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT
echo "generating data in $data"
mkdir -p "$data/big" "$data/small"
for i in $(seq 1 32); do head -c 134217728 /dev/urandom >"$data/big/f$i.bin"; done
python3 - "$data/small" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
for d in range(100):
    os.mkdir(os.path.join(root, "d%d" % d))
    for i in range(1000):
        with open(os.path.join(root, "d%d" % d, "s%d.bin" % i), "wb") as f:
            f.write(os.urandom(rnd.randint(256, 8192)))
PY
(cd "$data" && find "$data/big" -type f -print0 | sort -z | xargs -0 md5sum >"$data/big.list")
(cd "$data" && find "$data/small" -type f -print0 | sort -z | xargs -0 md5sum >"$data/small.list")
sleep 1 # the record written next is safely later than every file's change

timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
stat_walk() { find "$1" -type f -printf '%s %T@ %C@ %i %D %p\n'; }
plan_time() { "$plan" "$@" 2>/dev/null | sed -n 's/^plan //p'; } # the plan's own time

for set in big small; do
    "$plan" record "$data/$set.list" "$data/$set.rec" >"$data/$set.first" # the first start builds the record
    out=$("$plan" record "$data/$set.list" "$data/$set.rec" 2>/dev/null | head -n1)
    [ "$out" = "fetch 0 hashed 0" ] || { echo "the record did not take for $set: $out" >&2; exit 1; }
    [ "$("$plan" today "$data/$set.list" | head -n1)" = "fetch 0 hashed $(wc -l <"$data/$set.list")" ] ||
        { echo "today's plan disagrees for $set" >&2; exit 1; }
    t_rec="" t_today="" t_stat=""
    for _ in $(seq 1 "$rounds"); do
        t_rec=$(min "$t_rec" "$(plan_time record "$data/$set.list" "$data/$set.rec")")
        t_today=$(min "$t_today" "$(plan_time today "$data/$set.list")")
        t_stat=$(min "$t_stat" "$(timed stat_walk "$data/$set")")
    done
    label=$([ "$set" = big ] && echo "4 GiB in 32 files" || echo "100,000 small files")
    awk -v l="$label" -v r="$t_rec" -v t="$t_today" -v s="$t_stat" 'BEGIN {
        printf "%-20s record %.3fs  today %.3fs  find -printf %.3fs  | today/record %.1fx  record/stat walk %.2fx\n",
            l, r, t, s, t / r, r / s }'
done

# --verify on two cores against md5sum -c on the same two.
t_ver="" t_md5="" latency=""
for _ in $(seq 1 "$rounds"); do
    out=$(taskset -c 0,1 "$plan" verify "$data/big.list" "$data/big.rec")
    t_ver=$(min "$t_ver" "$(sed -n 's/^plan //p' <<<"$out")")
    l=$(sed -n 's/^latency //p' <<<"$out")
    latency=$(awk -v a="$latency" -v b="$l" 'BEGIN { print (a == "" || b > a) ? b : a }')
    t_md5=$(min "$t_md5" "$(timed taskset -c 0,1 md5sum -c --quiet "$data/big.list")")
done
awk -v v="$t_ver" -v m="$t_md5" -v l="$latency" 'BEGIN {
    printf "--verify, 4 GiB, 2 cores: ours %.3fs  md5sum -c %.3fs  | speed vs md5sum -c %.2fx  worst timer lateness %d ms\n",
        v, m, m / v, l }'
