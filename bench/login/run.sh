#!/usr/bin/env bash
# The login window against a bare Qt WebEngine view loading the same page from the operator
# server on loopback, in one run on one virtual X screen: time from process start to the
# page shown, and memory with the page up (resident set of the program, and proportional
# set of the program with its browser processes). Prints medians and ratios (ours / bare).
#   bench/login/run.sh            RUNS=7 by default (the first round of each is a warm-up)
#   DESKTOP=wayland bench/login/run.sh   the same on a headless Wayland desktop (weston)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench-ui}
runs=${RUNS:-7}

"$root/scripts/setup-deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target login_window_bench bare_webview_bench -j 2 >/dev/null

work=$(mktemp -d)
weston_pid=
trap '[ -z "$weston_pid" ] || kill "$weston_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/home"
cat >"$work/www/login.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>login</title></head>
<body style="margin:0; font-family: sans-serif; background: #1e8c5a; color: white">
<h3>Player login</h3>
<form onsubmit="return false"><input name="account" placeholder="account"><br>
<input name="password" type="password" placeholder="password"><br>
<button onclick="window.external.WebCallMicro('ClickLoginBtn', '{}')">Log in</button></form>
</body></html>
HTML

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi # the browser as root
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
if [ "${DESKTOP:-x11}" = wayland ]; then
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket=bench-login --width=1280 --height=800 --use-pixman \
        --idle-time=0 >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 150); do [ -S "$XDG_RUNTIME_DIR/bench-login" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/bench-login" ] || { echo "weston did not start"; exit 1; }
    export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=bench-login
    runner=()
else
    export QT_QPA_PLATFORM=xcb
    runner=(xvfb-run -a -s "-screen 0 1280x800x24")
fi

"${runner[@]}" python3 - "$root" "$build" "$work" "$runs" <<'PY'
import os, signal, statistics, subprocess, sys, time

root, build, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
server = subprocess.Popen([sys.executable, os.path.join(root, "tools/operator_server.py"),
                           "--root", os.path.join(work, "www"), "--exit-with-stdin"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().split()[1])
url = "http://127.0.0.1:%d/login.html" % port

programs = {
    "login window": [os.path.join(build, "bench/login/login_window_bench"), os.path.join(work, "skin"), url],
    "bare view": [os.path.join(build, "bench/login/bare_webview_bench"), url],
}

def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out

def field(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def one(cmd):
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True, start_new_session=True)
    line = p.stdout.readline()
    shown = time.monotonic() - start
    if line.strip() != "SHOWN":
        raise SystemExit("%s did not show its page" % cmd[0])
    time.sleep(1.0)  # settled, page up
    rss = field("/proc/%d/status" % p.pid, "VmRSS")
    pss = sum(field("/proc/%d/smaps_rollup" % q, "Pss") for q in tree(p.pid))
    p.stdin.close()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    return shown, rss, pss

results = {name: [] for name in programs}
for round_ in range(runs):
    for name, cmd in programs.items():  # interleaved, so load from elsewhere hits both alike
        r = one(cmd)
        if round_ > 0:
            results[name].append(r)

def med(name, i):
    return statistics.median(r[i] for r in results[name])

ours, bare = "login window", "bare view"
print("rounds: %d (after one warm-up each)" % (runs - 1))
print("%-40s %14s %14s %10s" % ("", ours, bare, "ratio"))
for label, i, unit, scale in (("start to page shown", 0, "ms", 1000.0),
                              ("resident set, program (MiB)", 1, "", 1 / 1024.0),
                              ("proportional set, all processes (MiB)", 2, "", 1 / 1024.0)):
    a, b = med(ours, i) * scale, med(bare, i) * scale
    print("%-40s %14.1f %14.1f %9.2fx" % (label + (" (%s)" % unit if unit else ""), a, b, a / b))
server.stdin.close()
server.wait()
PY
