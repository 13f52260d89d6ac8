# Sourced by the download benchmarks: an earlier build of download_bench, to run beside
# this tree's in the same run.
#   build_baseline REV   checks REV out into a temporary git worktree, puts this tree's
#                        bench/download/download_bench.cpp in it (the same driver for both
#                        engines), builds download_bench there (Release, its own build-bench
#                        folder) and sets base_bench to it. The worktree goes at exit.
# Needs root (this tree's top folder) and work (from start_work).
base_bench=
base_tree=

cleanup_baseline() {
    [ -z "$base_tree" ] || git -C "$root" worktree remove --force "$base_tree" >/dev/null 2>&1 || true
    cleanup_work
}

build_baseline() { # REV
    local rev
    rev=$(git -C "$root" rev-parse --verify "$1^{commit}")
    base_tree=$(mktemp -d "${TMPDIR:-/tmp}/bench-baseline.XXXXXX")
    trap cleanup_baseline EXIT
    rmdir "$base_tree"
    git -C "$root" worktree add --detach "$base_tree" "$rev" >/dev/null 2>&1
    cp "$root/bench/download/download_bench.cpp" "$base_tree/bench/download/download_bench.cpp"
    echo "building download_bench of ${1} (${rev:0:10}) in $base_tree ..."
    cmake -S "$base_tree" -B "$base_tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
        -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
    cmake --build "$base_tree/build-bench" --target download_bench -j 2 >"$work/baseline-build.log" 2>&1 ||
        { tail -20 "$work/baseline-build.log"; echo "the build of $1 failed"; exit 1; }
    base_bench="$base_tree/build-bench/bench/download/download_bench"
}
