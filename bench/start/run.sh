#!/usr/bin/env bash
# The whole second start of the demo (login to game started, nothing to update) with a
# large install (4 GiB: EXTRA_RESOURCES=32x131072, 32 files of 128 MiB beside the demo's
# own) against the same start with the small demo install, in one run on one virtual X
# screen, served by nginx on loopback. Each install is made by a first start; then ROUNDS
# second starts of each, alternating. The large install is also started with its digest
# record removed before each start, which is what every start cost before the record
# (every listed file hashed). Prints the medians and their ratios to the small install.
#   bench/start/run.sh        ROUNDS=5 EXTRA_RESOURCES=32x131072 by default
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
rounds=${ROUNDS:-5}
extra=${EXTRA_RESOURCES:-32x131072}

"$root/scripts/setup-deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target launcher -j 2 >/dev/null

source "$root/bench/lib/nginx.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/start-bench.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"
start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
base="http://127.0.0.1:$nginx_port/"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

# One demo per install size, each with a player's home of its own, served side by side.
for size in small large; do
    opts=()
    [ "$size" = large ] && opts=(--extra-resources "$extra")
    echo "making the $size demo ..."
    python3 "$root/tools/make_demo.py" --out "$work/$size" --base-url "$base$size/" --auto-login "${opts[@]}" >/dev/null
    cp "$build/src/launcher" "$work/$size/L/launcher"
    ln -s "../$size/operator" "$work/www/$size"
    find "$work/$size/operator" -type f -name '* *' | while read -r f; do
        ln -s "$(basename "$f")" "$(dirname "$f")/$(basename "$f" | tr ' ' +)"
    done
    mkdir -p "$work/$size/home" "$work/$size/run"
    chmod 700 "$work/$size/run"
done

# One launcher start of an install; prints login -> game started in seconds.
start() { # size [forget]
    local size=$1 home="$work/$1/home"
    rm -rf "$home/tmp" && mkdir -p "$home/tmp"
    [ "${2:-}" = forget ] && rm -f "$home/.local/share/QuorvelGames/xolt-demo/file-digests"
    local vars=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
        XDG_CACHE_HOME="$home/.cache" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$work/$size/run" LAUNCHER_TRACE=1
        DISPLAY=":$(head -n1 "$work/display")")
    if [ "$(id -u)" -eq 0 ]; then vars+=(QTWEBENGINE_DISABLE_SANDBOX=1); fi
    local status=0
    env "${vars[@]}" "$work/$size/L/launcher" >"$home/launcher.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { echo "the $size launcher ended with $status" >&2; tail -n 20 "$home/tmp/LauncherLog/launcher.log" >&2; exit 1; }
    python3 - "$home/tmp/LauncherLog/launcher.log" <<'PY'
import sys
from datetime import datetime
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
def at(text, after=0.0):
    for line in lines:
        stamp, _, rest = line.partition(" ")
        t = datetime.fromisoformat(stamp).timestamp()
        if text in rest and t >= after:
            return t
    raise SystemExit("no trace line with " + text)
login = at("网页调用C++")
print("%.3f" % (at("启动游戏exe", login) - login))
PY
}

echo "first starts (installing) ..."
start small >/dev/null
start large >/dev/null
find "$work/large/home" -type f -size +1M -exec cat {} + >/dev/null # the large install in the page cache

small=() large=() forgot=()
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        small+=("$(start small)"); large+=("$(start large)")
    else
        large+=("$(start large)"); small+=("$(start small)")
    fi
    forgot+=("$(start large forget)")
    echo "round $r: small ${small[-1]}s  large ${large[-1]}s  large without the record ${forgot[-1]}s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
s=$(median "${small[@]}") l=$(median "${large[@]}") f=$(median "${forgot[@]}")
awk -v s="$s" -v l="$l" -v f="$f" 'BEGIN {
    printf "medians, login to game started: small %.3fs  large %.3fs (%.3fx)  large without the record %.3fs (%.3fx)\n",
        s, l, l / s, f, f / s }'
