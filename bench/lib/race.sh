# Sourced by the benchmarks that race contenders on the same data.
# race NAME...: runs the functions run_NAME in turn, RUNS rounds, each after emptying the
# output folder "$out" and flushing earlier writes; sets best_NAME to its best seconds and
# keeps each one's output in "$work/NAME.log". Rounds interleave the contenders so that
# load from elsewhere hits them alike.
now() { date +%s.%N; }
race() {
    local name s e t b
    for name in "$@"; do eval "best_$name="; done
    for _ in $(seq "$runs"); do
        for name in "$@"; do
            rm -rf "$out"; mkdir -p "$out"; sync
            s=$(now); "run_$name" >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; echo "failed: $name"; exit 1; }; e=$(now)
            t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
            eval "b=\$best_$name"
            if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then eval "best_$name=$t"; fi
        done
    done
}
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
