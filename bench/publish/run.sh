#!/usr/bin/env bash
# Compares `launcher-publish verify --deep` (every listed file downloaded on two
# connections and its digests checked) with what an operator would do by hand: curl
# fetching the same files two at a time plus `md5sum -c`, on the same tree, served by
# nginx on loopback, in one run. Prints the ratio (> 1: the tool is faster).
#   bench/publish/run.sh            SMALL=2000 MEDIUM=200 RUNS=3 by default (the tree of bench/download)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
small=${SMALL:-2000}
medium=${MEDIUM:-200}
runs=${RUNS:-3}
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps"
source "$root/bench/lib/nginx.sh"
source "$root/bench/lib/race.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target launcher-publish -j 2 >/dev/null
tool="$build/src/launcher-publish"

work=$(mktemp -d)
out=
cleanup() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"; [ -z "$out" ] || rm -rf "$out"
}
trap cleanup EXIT

echo "making data in $work ..."
out=$(mktemp -d "$out_base/publish-bench.XXXXXX")
mkdir -p "$work/www/game/client" "$work/www/game/res/small" "$work/www/game/res/medium"
head -c 1M /dev/urandom >"$work/www/game/client/setup.bin"
python3 - "$work/www/game/res" "$small" "$medium" <<'PY'
import os, sys
res, small, medium = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(small):
    open(os.path.join(res, "small", "s%d.bin" % i), "wb").write(os.urandom(64 * 1024))
for i in range(medium):
    open(os.path.join(res, "medium", "m%d.bin" % i), "wb").write(os.urandom(1024 * 1024))
PY

start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
base="http://127.0.0.1:$nginx_port/game/"
"$tool" make --root "$work/www/game" --url "$base" --ver 1 --client client/setup.bin \
    --pack res=res --serial 1 -o "$work/www/game/list.xml" 2>/dev/null
files=$(grep -c '<res ' "$work/www/game/list.xml")

# The same files for curl, and their digests for md5sum -c against the downloaded copies.
python3 - "$work/www/game/list.xml" "$base" "$out" "$work/files.curl" "$work/sums" <<'PY'
import sys, xml.etree.ElementTree as ET
lst, base, out, curl, sums = sys.argv[1:]
with open(curl, "w") as c, open(sums, "w") as s:
    for i, res in enumerate(ET.parse(lst).getroot().iter("res")):
        c.write('url = "%s%s"\noutput = "%s/f%d"\n' % (base, res.get("file"), out, i))
        s.write("%s  %s/f%d\n" % (res.get("md5"), out, i))
PY

run_tool() { "$tool" verify "${base}list.xml" --deep; }
run_curl() { curl -sf -Z --parallel-max 2 -K "$work/files.curl" && md5sum -c --quiet "$work/sums"; }
race tool curl
grep -q "^$files files, 0 with problems" "$work/tool.log" || { cat "$work/tool.log"; echo "verify disagrees"; exit 1; }

echo
echo "== results (best of $runs; ratio > 1 means the tool is faster) =="
printf 'verify --deep of %s files  tool %.2fs  curl -Z --parallel-max 2 + md5sum -c %.2fs  ratio %s\n' \
    "$files" "$best_tool" "$best_curl" "$(ratio "$best_curl" "$best_tool")"
