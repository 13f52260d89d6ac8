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
#
# Then an update to the next version: the operator publishes a patch (a few pieces of the
# package's data file and of the large resource, LARGE_MIB MiB, rewritten; the files of at
# least 8 MiB indexed by launcher-publish), and the launcher, at the old version from the
# last round, updates. Its bytes from the server (nginx's log) and its update time, beside
# the same update by hand: curl of the whole changed files, md5sum, the package run.
#   bench/demo/run.sh        ROUNDS=5 CLIENT_MIB=256 EXTRA_RESOURCES=200x1024 LARGE_MIB=256
#                            by default
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
rounds=${ROUNDS:-5}
client_mib=${CLIENT_MIB:-256}
extra=${EXTRA_RESOURCES:-200x1024}
large_mib=${LARGE_MIB:-256}

"$root/scripts/setup-deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target launcher launcher-publish -j 2 >/dev/null
tool="$build/src/launcher-publish"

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
nginx_access_log="log_format bytes '\$request_uri \$body_bytes_sent'; access_log $work/access.log bytes;"
start_nginx "tcp_nopush on;" "keepalive_requests 100000;"
port=$nginx_port
base="http://127.0.0.1:$port/"

publish() { # make_demo's options for the version
    python3 "$root/tools/make_demo.py" --out "$work/demo" --base-url "$base" --auto-login \
        --client-mib "$client_mib" --extra-resources "$extra" --large-mib "$large_mib" --publish-tool "$tool" "$@"
    cp "$build/src/launcher" "$work/demo/L/launcher"
    # The launcher writes a blank in a request path as "+", as operators' servers read it;
    # nginx takes "+" literally, so a file with blanks also answers under that name.
    find "$work/demo/operator" -type f -name '* *' | while read -r f; do
        ln -sf "$(basename "$f")" "$(dirname "$f")/$(basename "$f" | tr ' ' +)"
    done
    find "$work/demo/operator" -type f -exec cat {} + >/dev/null # into the page cache
}
echo "making the demo: a package with $client_mib MiB, $extra more resources, one of $large_mib MiB ..."
publish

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

# One launcher run from a fresh install (with "update": over what the last one installed);
# prints the trace's parts as seconds.
launcher_round() {
    [ "${1:-}" = update ] || rm -rf "$installed" "$work/home/.config/launcher-registry"
    rm -rf "$work/ltmp"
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

# By hand: the "md5 file" lines on stdin fetched into DIR/file with one curl (reusing its
# connection), then md5sum'd.
fetch_checked() { # DIR
    local lines sum file
    lines=$(cat)
    while read -r sum file; do
        printf 'url = "%s%s"\noutput = "%s"\n' "$base" "${file// /%20}" "$1/$file"
    done <<<"$lines" >"$1.curl.conf"
    curl -sf --fail-early --create-dirs -K "$1.curl.conf"
    while read -r sum file; do echo "$sum  $1/$file"; done <<<"$lines" | md5sum -c --quiet --strict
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
    chosen_resources <"$dest/list.xml" >"$dest/chosen"
    fetch_checked "$dest/XOLT-demo/bin" <"$dest/chosen"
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

# Bytes nginx sent since the last call (from its log, reopened empty).
reset_log() {
    : >"$work/access.log"
    kill -USR1 "$(cat "$work/nginx.pid")"
    sleep 0.2
}
sent() { sleep 0.2; awk '{ n += $2 } END { print n + 0 }' "$work/access.log"; }

echo
echo "publishing the next version, a patch ..."
rm -rf "$work/old"
cp -r "$work/demo/operator" "$work/old" # the old version, for diff and for the hand side
publish --version 1.0.1 --patch
# The entries whose MD5 changed, as "md5 file" lines, and their sizes added up.
changed() {
    python3 - "$work/old/list.xml" "$work/demo/operator/list.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
old = {r.get("file"): r.get("md5") for r in ET.parse(sys.argv[1]).getroot().iter("res")}
for r in ET.parse(sys.argv[2]).getroot().iter("res"):
    if old.get(r.get("file")) != r.get("md5"):
        print(r.get("md5"), r.get("size"), r.get("file"))
PY
}
changed >"$work/changed"
whole=$(awk '{ n += $2 } END { print n }' "$work/changed")

reset_log
launcher_round update >"$work/out/parts"
launcher_bytes=$(sent)
cp "$work/access.log" "$work/launcher-access.log"
read -r _ _ _ update waits _ <"$work/out/parts"

# By hand: the list, the whole changed files (one curl), md5sum, the package run if it changed.
hand_update() {
    local dest="$work/hand-update"
    rm -rf "$dest"
    mkdir -p "$dest"
    sync
    local start=$EPOCHREALTIME
    curl -sf -o "$dest/list.xml" "${base}list.xml"
    while read -r sum size file; do echo "$sum $file"; done <"$work/changed" | fetch_checked "$dest/files"
    if [ -f "$dest/files/client/client_setup.sh" ]; then
        chmod 700 "$dest/files/client/client_setup.sh"
        "$dest/files/client/client_setup.sh"
    fi
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}
reset_log
hand=$(hand_update)
hand_bytes=$(sent)

mib() { awk -v a="$1" 'BEGIN { printf "%.1f MiB", a / 1048576 }'; }
echo
echo "== the update to the next version (the launcher at the old one) =="
echo "changed files: $(wc -l <"$work/changed"), $(mib "$whole") whole"
printf '%-34s %16s %16s   %s\n' "" launcher "by hand" "launcher / hand"
printf '%-34s %16s %16s   %s\n' "bytes from the server" "$(mib "$launcher_bytes")" "$(mib "$hand_bytes")" \
    "$(awk -v a="$launcher_bytes" -v b="$hand_bytes" 'BEGIN { printf "%.3f", a / b }')"
printf '%-34s %15.2fs %15.2fs   %s\n' "time (launcher: login to game)" "$update" "$hand" \
    "$(awk -v a="$update" -v b="$hand" 'BEGIN { printf "%.2f", a / b }')"
printf '%-34s %15.2fs %16s   %s\n' "  without its fixed waits" "$(awk -v u="$update" -v f="$waits" 'BEGIN { print u - f }')" "" \
    "$(awk -v u="$update" -v f="$waits" -v b="$hand" 'BEGIN { printf "%.2f", (u - f) / b }')"
echo "the launcher's bytes by file (changed files; an index counts with its file):"
while read -r _ size file; do
    path="/${file// /+}"
    got=$(awk -v p="$path" '$1 == p || $1 == p ".chunks" { n += $2 } END { print n + 0 }' "$work/launcher-access.log")
    printf '  %-28s %12s of %12s (%s)\n' "$file" "$(mib "$got")" "$(mib "$size")" \
        "$(awk -v a="$got" -v b="$size" 'BEGIN { printf "%.2f %%", 100 * a / b }')"
done <"$work/changed"
echo "launcher-publish diff's figure for it:"
"$tool" diff "$work/old" "$work/demo/operator/list.xml" | tail -n 1
