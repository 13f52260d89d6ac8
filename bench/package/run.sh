#!/usr/bin/env bash
# The demo's package: its size, its installed size, and the time from start to the login
# page loaded of the installed launcher (/usr/bin/xolt-demo) against the launcher of the
# packaging build in a folder with the same game data, in one run on one virtual X screen,
# rounds interleaved. Installs the package for the run and removes it after (root only).
#   bench/package/run.sh          RUNS=7 by default (the first round of each is a warm-up)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-7}
name=xolt-demo
[ "$(id -u)" -eq 0 ] || { echo "bench/package/run.sh installs a package: run it as root" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    dpkg -r "$name" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/operator"
python3 "$root/tools/operator_server.py" --root "$work/operator" >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/server.out" && break; sleep 0.1; done
base="http://127.0.0.1:$(sed -n 's/^PORT //p' "$work/server.out" | head -n1)/"
python3 "$root/tools/make_demo.py" --out "$work" --base-url "$base" # the page waits for a login

mapfile -t made < <("$root/scripts/package-demo" "$base" 2>/dev/null)
deb=${made[0]}
# The build folder's launcher beside the same game data, as scripts/run-demo lays it out.
cp "$root/build-package/src/launcher" "$work/L/launcher"
dpkg -i "$deb" >/dev/null

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb LAUNCHER_TRACE=1
xvfb-run -a -s "-screen 0 1280x800x24" python3 - "$work" "$runs" "$deb" "$name" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, time

work, runs, deb, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
programs = {"installed": "/usr/bin/" + name, "build folder": os.path.join(work, "L", "launcher")}

def one(program):
    player = os.path.join(work, "player")
    shutil.rmtree(player, ignore_errors=True)
    for sub in ("home/Desktop", "tmp", "run"):
        os.makedirs(os.path.join(player, sub))
    os.chmod(os.path.join(player, "run"), 0o700)
    env = dict(os.environ, HOME=player + "/home", XDG_CONFIG_HOME=player + "/home/.config",
               XDG_DATA_HOME=player + "/home/.local/share", XDG_CACHE_HOME=player + "/home/.cache",
               TMPDIR=player + "/tmp", XDG_RUNTIME_DIR=player + "/run")
    trace = os.path.join(player, "tmp/LauncherLog/launcher.log")
    start = time.monotonic()
    p = subprocess.Popen([program], env=env, cwd=player, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    loaded = None
    while time.monotonic() - start < 120 and p.poll() is None:
        try:
            with open(trace, encoding="utf-8", errors="replace") as f:
                if "页面加载完成" in f.read():
                    loaded = time.monotonic() - start
                    break
        except OSError:
            pass
        time.sleep(0.02)
    os.killpg(p.pid, signal.SIGKILL)
    p.wait()
    if loaded is None:
        raise SystemExit("%s did not load its login page" % program)
    return loaded

results = {label: [] for label in programs}
for round_ in range(runs):
    for label, program in programs.items():  # interleaved, so load from elsewhere hits both alike
        t = one(program)
        if round_ > 0:
            results[label].append(t)

size = os.path.getsize(deb)
installed = int(subprocess.check_output(["dpkg-deb", "-f", deb, "Installed-Size"], text=True))
print("package %s: %.1f MiB; installed size %.1f MiB (Installed-Size %d KiB)"
      % (os.path.basename(deb), size / 1048576.0, installed / 1024.0, installed))
print("rounds: %d (after one warm-up each)" % (runs - 1))
a, b = (statistics.median(results[label]) * 1000 for label in programs)
print("%-32s %12s %14s %8s" % ("", "installed", "build folder", "ratio"))
print("%-32s %12.0f %14.0f %7.2fx" % ("start to login page loaded (ms)", a, b, a / b))
PY
