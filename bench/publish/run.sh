#!/usr/bin/env bash
# Compares `launcher-publish verify --deep` (every listed file downloaded on two
# connections and its digests checked) with what an operator would do by hand: curl
# fetching the same files two at a time plus `md5sum -c`, on the same tree, served by
# nginx on loopback, in one run. Prints the ratio (> 1: the tool is faster).
#   bench/publish/run.sh            SMALL=2000 MEDIUM=200 RUNS=3 by default (the tree of bench/download)
#   TOOL=build/src/launcher-publish bench/publish/run.sh   uses that program instead of building one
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
source "$root/bench/lib/work.sh"

tool=${TOOL:-}
if [ -z "$tool" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
        -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
    cmake --build "$build" --target launcher-publish -j 2 >/dev/null
    tool="$build/src/launcher-publish"
fi

start_work publish-bench
echo "making data in $work ..."
mkdir -p "$work/www/game/client"
head -c 1M /dev/urandom >"$work/www/game/client/setup.bin"
make_files "$work/www/game/res" "$small" "$medium"

start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
base="http://127.0.0.1:$nginx_port/game/"
"$tool" make --root "$work/www/game" --url "$base" --ver 1 --game-id bench --client client/setup.bin \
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
