# Sourced by the benchmarks that download into a folder: a work folder and an output folder
# removed at the end (with nginx, when one was started), and the tree of many files that
# the download benchmarks share.
#   start_work NAME        sets work (a temporary folder) and out (in $out_base, named after NAME)
#   make_files DIR S M     S files of 64 KiB in DIR/small, M of 1 MiB in DIR/medium, random bytes
nginx_pid=${nginx_pid:-}
work=
out=
cleanup_work() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    [ -z "$work" ] || rm -rf "$work"; [ -z "$out" ] || rm -rf "$out"
}
start_work() {
    trap cleanup_work EXIT
    work=$(mktemp -d)
    out=$(mktemp -d "$out_base/$1.XXXXXX")
}
make_files() {
    mkdir -p "$1/small" "$1/medium"
    python3 - "$1" "$2" "$3" <<'PY'
import os, sys
root, small, medium = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(small):
    open(os.path.join(root, "small", "s%d.bin" % i), "wb").write(os.urandom(64 * 1024))
for i in range(medium):
    open(os.path.join(root, "medium", "m%d.bin" % i), "wb").write(os.urandom(1024 * 1024))
PY
}
