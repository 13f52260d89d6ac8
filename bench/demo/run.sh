#!/usr/bin/env bash
# The whole demo run, from the launcher's start to the game started, against the same update
# done by hand with the standard tools, in one run on one virtual X screen, with the demo
# made larger than the shipped one (a client package carrying CLIENT_MIB MiB, and a pack of
# EXTRA_RESOURCES=COUNTxKIB resources beside the demo's own), served by nginx on loopback.
#
# Launcher side, from a fresh install each round (no client folder, no install record; the
# player's home is kept): the process start (this script's clock at spawn) and the launcher's
# time-stamped trace give start -> login page shown, the page's own wait before it logs in
# (the demo page waits 2.5 s, where a person would type), and login -> game started (the
# update part). The update part holds two fixed waits by design: 100 ms before the list is
# fetched and 1 s before the start callback; they are also taken out, as the trace measures
# them (the timers' own slack included).
#
# Hand side, the same steps one after another: curl the list, curl the package, md5sum it,
# run it, curl the resources of the packs the demo login chooses (one curl for all of them,
# reusing its connection), md5sum them.
#
# Rounds alternate which side goes first. Prints each round and the medians of the ratios
# (launcher / hand); the update part is to stay within 1.2x of the hand-made update.
#   bench/demo/run.sh        ROUNDS=5 CLIENT_MIB=256 EXTRA_RESOURCES=200x1024 by default
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
rounds=${ROUNDS:-5}
client_mib=${CLIENT_MIB:-256}
extra=${EXTRA_RESOURCES:-200x1024}

"$root/scripts/setup-deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target launcher -j 2 >/dev/null

source "$root/bench/lib/nginx.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-bench.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/demo/operator" "$work/home" "$work/run" "$work/out"
chmod 700 "$work/run"

# nginx serves the operator folder, as an operator's server would (and fast enough that
# the server is no bottleneck hiding either side's own cost).
ln -s demo/operator "$work/www"
start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
port=$nginx_port
base="http://127.0.0.1:$port/"

echo "making the demo: a package with $client_mib MiB, $extra more resources ..."
python3 "$root/tools/make_demo.py" --out "$work/demo" --base-url "$base" --auto-login \
    --client-mib "$client_mib" --extra-resources "$extra"
cp "$build/src/launcher" "$work/demo/L/launcher"
# The launcher writes a blank in a request path as "+", as operators' servers read it;
# nginx takes "+" literally, so a file with blanks also answers under that name.
find "$work/demo/operator" -type f -name '* *' | while read -r f; do
    ln -s "$(basename "$f")" "$(dirname "$f")/$(basename "$f" | tr ' ' +)"
done
find "$work/demo/operator" -type f -exec cat {} + >/dev/null # into the page cache

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

launcher_env=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
    XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work/ltmp" XDG_RUNTIME_DIR="$work/run" LAUNCHER_TRACE=1
    DISPLAY=":$(head -n1 "$work/display")")
# Qt WebEngine runs as root only without its sandbox; the launcher never turns it off itself.
if [ "$(id -u)" -eq 0 ]; then launcher_env+=(QTWEBENGINE_DISABLE_SANDBOX=1); fi
installed="$work/home/.local/share/XOLT-demo"

# The resources of the packs the demo's login chooses (all but full_packs), as
# "md5 file" lines (a file name may hold blanks), from a list on stdin.
chosen_resources() {
    awk -F'"' '/<pack name=/ { pack = $2 }
        /<res file=/ && pack != "" && pack != "full_packs" { print $6, $2 }'
}

# One launcher run from a fresh install; prints the trace's parts as seconds.
launcher_round() {
    rm -rf "$installed" "$work/home/.config/launcher-registry" "$work/ltmp"
    mkdir -p "$work/ltmp"
    sync
    local start=$EPOCHREALTIME status=0
    env "${launcher_env[@]}" "$work/demo/L/launcher" >"$work/out/launcher.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || ! grep -q . "$installed/bin/game.log" 2>/dev/null; then
        echo "the launcher ended with $status without starting the game; its trace ends:" >&2
        tail -n 20 "$work/ltmp/LauncherLog/launcher.log" >&2 || true
        exit 1
    fi
    # Everything it installed has its listed digest (not timed).
    chosen_resources <"$work/demo/operator/list.xml" |
        while read -r md5 file; do echo "$md5  $installed/bin/$file"; done | md5sum -c --quiet --strict
    python3 - "$work/ltmp/LauncherLog/launcher.log" "$start" <<'PY'
import sys
from datetime import datetime

trace, start = sys.argv[1], float(sys.argv[2])
lines = open(trace, encoding="utf-8").read().splitlines()

def at(text, after=0.0):
    """Time of the first line holding text, at or after a time."""
    for line in lines:
        stamp, _, rest = line.partition(" ")
        t = datetime.fromisoformat(stamp).timestamp()
        if text in rest and t >= after:
            return t
    raise SystemExit("no trace line with " + text)

page = at("页面加载完成")
login = at("网页调用C++")
list_armed = at("显示更新窗口", login)      # the update window is up, its list timer armed
list_fired = at("获取更新列表", login)
start_armed = at("资源更新完成", login)     # the start callback's timer is armed next
start_fired = at("执行启动回调", login)
game = at("启动游戏exe", login)
waits = (list_fired - list_armed) + (start_fired - start_armed)
# The signed list's check: from the list (and its signature) arrived to the verdict.
arrived = at("更新文件下载完成", login)
check = at("更新列表校验通过", arrived) - arrived
print("%.3f %.3f %.3f %.3f %.3f %.6f" % (game - start, page - start, login - page, game - login, waits, check))
PY
}

# The same update by hand; prints its seconds.
hand_round() {
    local dest="$work/hand"
    rm -rf "$dest"
    mkdir -p "$dest/XOLT-demo"
    sync
    local start=$EPOCHREALTIME
    curl -sf -o "$dest/list.xml" "${base}list.xml"
    local client md5
    read -r md5 client < <(awk -F'"' '/<client>/ { c = 1 } c && /<res file=/ { print $6, $2; exit }' "$dest/list.xml")
    curl -sf -o "$dest/XOLT-demo/${client##*/}" "$base$client"
    echo "$md5  $dest/XOLT-demo/${client##*/}" | md5sum -c --quiet --strict
    chmod 700 "$dest/XOLT-demo/${client##*/}"
    "$dest/XOLT-demo/${client##*/}"
    chosen_resources <"$dest/list.xml" | while read -r sum file; do
        printf 'url = "%s%s"\noutput = "%s"\n' "$base" "${file// /%20}" "$dest/XOLT-demo/bin/$file"
    done >"$dest/curl.conf"
    curl -sf --fail-early --create-dirs -K "$dest/curl.conf"
    chosen_resources <"$dest/list.xml" |
        while read -r sum file; do echo "$sum  $dest/XOLT-demo/bin/$file"; done | md5sum -c --quiet --strict
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

printf '%-6s %8s | %9s %9s %9s %9s | %s\n' round hand whole start-page update upd-waits \
    "ratios to hand: whole, start->page, update, update without its fixed waits"
results=()
checks=()
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        launcher_round >"$work/out/parts"
        hand=$(hand_round)
    else
        hand=$(hand_round)
        launcher_round >"$work/out/parts"
    fi
    read -r whole page _ update waits check <"$work/out/parts"
    checks+=("$(awk -v c="$check" -v u="$update" 'BEGIN { printf "%.3f %.4f", c * 1000, 100 * c / u }')")
    line=$(awk -v h="$hand" -v w="$whole" -v p="$page" -v u="$update" -v f="$waits" 'BEGIN {
        printf "%.2f %.2f %.2f %.2f", w / h, p / h, u / h, (u - f) / h }')
    results+=("$line")
    read -r rw rp ru rf <<<"$line"
    printf '%-6s %7.2fs | %8.2fs %8.2fs %8.2fs %8.2fs | %s  %s  %s  %s\n' "$r" "$hand" "$whole" "$page" "$update" \
        "$(awk -v u="$update" -v f="$waits" 'BEGIN { print u - f }')" "$rw" "$rp" "$ru" "$rf"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ print $c }' | median; }
echo
echo "medians over $rounds rounds (launcher / hand, the same data, the same run):"
echo "  whole run, start to game started:             $(col 1)  (includes the page's own 2.5 s wait before it logs in)"
echo "  start to login page shown:                    $(col 2)"
echo "  update, login to game started:                $(col 3)"
echo "  update without its fixed waits (0.1 s + 1 s): $(col 4)"
echo "  the list's signature check (ms, % of the update): $(printf '%s\n' "${checks[@]}" | awk '{ print $1 }' | median) ms, $(printf '%s\n' "${checks[@]}" | awk '{ print $2 }' | median) %"
