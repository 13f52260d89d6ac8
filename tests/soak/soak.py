#!/usr/bin/env python3
"""Soak run of the demo update: each round publishes a new client version, starts a
launcher, ends it with SIGKILL at a random moment of one update phase (the list, the
package download, the package run, the resources), then starts a normal launcher and
checks what that follow-up leaves behind.

    soak.py --launcher BUILD/src/launcher [--rounds 20] [--seed N] [--work DIR]

Rounds alternate their starting state: odd rounds begin from a fresh install (no client
folder, no install record), even rounds from what the round before left (an installed
older version, updated over). Either way the follow-up starts from the state the kill
left. The phases are made long enough to hit with the operator server's faults (a delayed
list, a slowed package and slowed resources) and a package that takes a while to run; the
follow-up runs without faults, except in the rounds aimed at "package+cuts" and
"resources+cuts": those kill in the package or resource phase as the others, and their
follow-up meets connections cut part way through the package (twice) and through every
resource (once), so it has to continue what the killed run and its own cut attempts left.

A follow-up passes when it ends with exit code 0, started the game (a new game.log line in
the installed client's folder), showed the login page (it was the first launcher: no stale
lock kept it out), every listed resource of the chosen packs has its listed MD5, no received file is left
beside the downloaded files, the
install record names the installed executable with the list's version and client MD5, and
the executable on disk is the one of that package. A package that the killed launcher left
running must be gone once the follow-up has run.

Prints a line per round and a summary; exits 1 when any round failed. Logs and the trace
of every round stay under the work folder.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_demo  # noqa: E402  (the demo's own generator: the expected game and data)

# How the phases are stretched. The list is held back by the server, the package and the
# resources come at a limited rate, and the package pauses half of UNPACK_SECONDS before
# unpacking and half after.
LIST_DELAY = 3.0
CLIENT_MIB = 1
PACKAGE_RATE = 350000
UNPACK_SECONDS = 8.0
EXTRA_RESOURCES = (6, 128)  # count, KiB
MAP_RATE = 600000
RESOURCE_RATE = 200000

# Trace texts that open each phase, in the order of a run that installs a client.
LIST_STARTS = "获取更新列表"
PACKAGE_STARTS = "准备更新客户端"
RUN_STARTS = "游戏目录不存在, 执行自解压"
RESOURCES_DONE = "资源更新完成"
PAGE_SHOWN = "页面加载完成"
GAME_STARTED = "启动游戏exe"
SECOND_LAUNCHER = "关闭exe"
PHASES = ["list", "package", "run", "resources", "package+cuts", "resources+cuts"]
CUT_SUFFIX = "+cuts"


def log(text):
    print(text, flush=True)


class Soak:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.demo = os.path.join(self.work, "demo")
        self.home = os.path.join(self.work, "home")
        self.tmp = os.path.join(self.work, "tmp")
        self.run_dir = os.path.join(self.work, "run")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.client = os.path.join(self.data_home, "XOLT-demo")
        self.trace = os.path.join(self.tmp, "LauncherLog", "launcher.log")
        self.record = os.path.join(self.config_home, "launcher-registry", "HKEY_CURRENT_USER", "SOFTWARE",
                                   "QuorvelGames", "xolt-demo.key")
        self.server = None
        self.xvfb = None
        self.base = None
        self.env = None
        self.leftovers = []  # processes of ended launchers' sessions, ended at the end

    # ---- setting up ----------------------------------------------------------------

    def setup(self):
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        for folder in (self.demo, self.home, self.tmp, self.run_dir, os.path.join(self.demo, "operator")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.run_dir, 0o700)
        # The server ends with us: its standard input is our pipe.
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "operator_server.py"), "--root",
             os.path.join(self.demo, "operator"), "--exit-with-stdin"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.server.stdout.readline()
        if not line.startswith("PORT "):
            raise SystemExit("operator server did not start")
        self.base = "http://127.0.0.1:%d/" % int(line.split()[1])
        # A screen of our own, so that no window shows on a desktop.
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten",
                                      "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        if not display:
            raise SystemExit("Xvfb did not start")
        env = dict(os.environ)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": self.config_home, "XDG_DATA_HOME": self.data_home,
                    "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "TMPDIR": self.tmp,
                    "XDG_RUNTIME_DIR": self.run_dir, "LAUNCHER_TRACE": "1", "DISPLAY": ":" + display})
        env.pop("WAYLAND_DISPLAY", None)
        if os.geteuid() == 0:  # Qt WebEngine runs as root only without its sandbox
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.env = env

    def teardown(self):
        for pid in self.leftovers:
            kill(pid)
        for proc in (self.xvfb, self.server):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()

    def publish(self, version):
        """Lays out the demo with this version; the launcher program goes beside it."""
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_demo.py"), "--out", self.demo,
                        "--base-url", self.base, "--auto-login", "--version", version,
                        "--unpack-seconds", str(UNPACK_SECONDS), "--client-mib", str(CLIENT_MIB),
                        "--extra-resources", "%dx%d" % EXTRA_RESOURCES], check=True)
        shutil.copy2(self.args.launcher, os.path.join(self.demo, "L", "launcher"))
        self.list = read_list(os.path.join(self.demo, "operator", "list.xml"))

    # ---- the operator server ------------------------------------------------------

    def post(self, target, body):
        request = urllib.request.Request(self.base + target, data=json.dumps(body).encode(), method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def stretch_phases(self):
        """Faults that make every phase of the update last a few seconds."""
        self.post("__fault", {"path": "/list.xml", "fault": "delay", "seconds": LIST_DELAY})
        self.post("__fault", {"path": "/" + self.list["client"]["file"], "fault": "slow", "rate": PACKAGE_RATE})
        for res in self.list["resources"]:
            rate = MAP_RATE if res["file"].startswith("res/maps/") else RESOURCE_RATE
            self.post("__fault", {"path": "/" + res["file"].replace(" ", "+"), "fault": "slow", "rate": rate})

    def cut_connections(self):
        """Faults that cut the package's answer twice and every resource's once, part way."""
        client = self.list["client"]
        self.post("__fault", {"path": "/" + client["file"], "fault": "cut", "bytes": client["size"] * 3 // 10,
                              "times": 2})
        for res in self.list["resources"]:
            self.post("__fault", {"path": "/" + res["file"].replace(" ", "+"), "fault": "cut",
                                  "bytes": max(1, res["size"] // 3), "times": 1})

    def phase_lengths(self):
        """About how long each phase lasts with the faults (seconds)."""
        client = self.list["client"]["size"]
        maps = sum(r["size"] for r in self.list["resources"] if r["file"].startswith("res/maps/"))
        others = sum(r["size"] for r in self.list["resources"] if not r["file"].startswith("res/maps/"))
        # Two workers: the map on one, the rest mostly on the other.
        return {"list": LIST_DELAY, "package": client / PACKAGE_RATE, "run": UNPACK_SECONDS,
                "resources": max(maps / MAP_RATE, others / RESOURCE_RATE)}

    # ---- a launcher run -----------------------------------------------------------

    def start_launcher(self, out_path):
        offset = os.path.getsize(self.trace) if os.path.exists(self.trace) else 0
        out = open(out_path, "wb")
        proc = subprocess.Popen([os.path.join(self.demo, "L", "launcher")], env=self.env, cwd=self.work,
                                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        return proc, offset

    def trace_since(self, offset):
        try:
            with open(self.trace, "rb") as f:
                f.seek(offset)
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def wait_for_trace(self, proc, offset, test, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if test(self.trace_since(offset)):
                return True
            if proc.poll() is not None:
                return False
            time.sleep(0.02)
        return False

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)

    # ---- a round ------------------------------------------------------------------

    def round(self, number, aimed, rng):
        phase = aimed[:-len(CUT_SUFFIX)] if aimed.endswith(CUT_SUFFIX) else aimed
        folder = os.path.join(self.work, "rounds", "%02d" % number)
        os.makedirs(folder)
        fresh = number % 2 == 1
        if fresh:
            shutil.rmtree(self.client, ignore_errors=True)
            shutil.rmtree(os.path.join(self.config_home, "launcher-registry"), ignore_errors=True)
        version = "1.0.%d" % number
        self.publish(version)
        self.post("__reset", {})
        self.stretch_phases()
        games_before = count_lines(os.path.join(self.client, "bin", "game.log"))

        # The run that is killed.
        killed, offset = self.start_launcher(os.path.join(folder, "killed.out"))
        starts = phase_started(phase, self.list["client"]["file"])
        result = {"round": number, "start": "fresh" if fresh else "update", "aimed": aimed, "failures": []}
        if not self.wait_for_trace(killed, offset, starts, 90):
            result["failures"].append("the killed launcher never reached the %s phase" % phase)
            kill(killed.pid)
            killed.wait()
            self.keep_trace(folder, "killed.log", offset)
            return result
        delay = rng.uniform(0.05, 0.9 * self.phase_lengths()[phase])
        time.sleep(delay)
        os.kill(killed.pid, signal.SIGKILL)
        killed.wait()
        trace = self.trace_since(offset)
        self.keep_trace(folder, "killed.log", offset)
        result["hit"] = phase_at(trace, self.list["client"]["file"])
        result["delay"] = delay
        time.sleep(0.3)
        result["package_survived"] = any(p["package"] for p in session_processes(killed.pid))
        unpacked_before = count_lines(os.path.join(self.client, "unpack.log"))

        # The follow-up, without faults, or with connections cut part way.
        self.post("__reset", {})
        if aimed != phase:
            self.cut_connections()
        follow, offset = self.start_launcher(os.path.join(folder, "follow-up.out"))
        try:
            code = follow.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.screenshot(os.path.join(folder, "stuck.png"))
            kill(follow.pid)
            follow.wait()
            code = None
        trace = self.trace_since(offset)
        self.keep_trace(folder, "follow-up.log", offset)
        result["failures"] += self.check_follow_up(code, trace, games_before)

        # What the killed launcher left running. A package that ran on to its end leaves a
        # line in unpack.log beside the follow-up's own.
        if result["package_survived"]:
            runs = count_lines(os.path.join(self.client, "unpack.log")) - unpacked_before
            result["package_ended_by_follow_up"] = runs <= 1 and RUN_STARTS in trace
        remaining = [p for p in session_processes(killed.pid) if alive(p["pid"])]
        if any(p["package"] for p in remaining):
            result["failures"].append("the killed run's package still runs after the follow-up: %s"
                                      % [p["cmd"] for p in remaining if p["package"]])
        result["lingering"] = sorted({p["name"] for p in remaining if not p["package"]})
        self.leftovers += [p["pid"] for p in remaining]
        self.leftovers += [p["pid"] for p in session_processes(follow.pid)]
        return result

    def keep_trace(self, folder, name, offset):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(self.trace_since(offset))

    def check_follow_up(self, code, trace, games_before):
        failures = []
        if code is None:
            failures.append("the follow-up did not end within 120 s")
        elif code != 0:
            failures.append("the follow-up ended with exit code %d" % code)
        shown = trace.find(PAGE_SHOWN)
        if shown < 0:
            failures.append("the follow-up never showed the login page")
        elif 0 <= trace.find(SECOND_LAUNCHER) < shown:
            failures.append("the follow-up took itself for a second launcher")
        if GAME_STARTED not in trace:
            failures.append("the follow-up did not start the game")
        bin_folder = os.path.join(self.client, "bin")
        games = read_lines(os.path.join(bin_folder, "game.log"))
        if len(games) <= games_before:
            failures.append("no new line in game.log")
        elif games[-1].split("\t")[0] != bin_folder:
            failures.append("the game started in %r" % games[-1].split("\t")[0])
        for res in self.list["resources"]:
            path = os.path.join(bin_folder, res["file"])
            actual = md5_of(path)
            if actual != res["md5"]:
                failures.append("%s: %s, listed %s" % (res["file"], actual or "missing", res["md5"]))
        failures += self.check_record()
        received = [name for _, _, names in os.walk(self.client) for name in names if name.endswith(".part")]
        if received:
            failures.append("received files left behind: %s" % sorted(received))
        return failures

    def check_record(self):
        values = read_record(self.record)
        if values is None:
            return ["no install record"]
        failures = []
        exe = os.path.join(self.client, "bin", "game")
        client = self.list["client"]
        if values.get("InstallPath") != exe:
            failures.append("the record's InstallPath is %r" % values.get("InstallPath"))
        if not os.path.isfile(values.get("InstallPath", "")):
            failures.append("the record's InstallPath does not exist")
            return failures
        if values.get("MD5") != client["md5"]:
            failures.append("the record's MD5 %r is not the list's %s" % (values.get("MD5"), client["md5"]))
        if values.get("Version") != self.list["ver"]:
            failures.append("the record's Version %r is not the list's %s" % (values.get("Version"), self.list["ver"]))
        with open(exe, "rb") as f:
            if f.read() != make_demo.game_script(self.list["ver"]).encode():
                failures.append("the installed game is not the one of version %s" % self.list["ver"])
        expected = hashlib.md5(make_demo.bulk("data.pak " + self.list["ver"], CLIENT_MIB << 20)).hexdigest()
        if md5_of(os.path.join(self.client, "bin", "data.pak")) != expected:
            failures.append("the installed data.pak is not the one of version %s" % self.list["ver"])
        return failures


# ---- the trace -------------------------------------------------------------------------


def resource_phase_started(trace, client_file):
    """Whether a resource download was queued after the package ran."""
    run = trace.find(RUN_STARTS)
    if run < 0:
        return False
    for line in trace[run:].splitlines():
        if "需要下载的文件: " in line and client_file not in line:
            return True
    return False


def phase_started(phase, client_file):
    texts = {"list": LIST_STARTS, "package": PACKAGE_STARTS, "run": RUN_STARTS}
    if phase == "resources":
        return lambda trace: resource_phase_started(trace, client_file)
    return lambda trace: texts[phase] in trace


def phase_at(trace, client_file):
    """The phase a trace ends in."""
    if RESOURCES_DONE in trace:
        return "after the resources"
    if resource_phase_started(trace, client_file):
        return "resources"
    if RUN_STARTS in trace:
        return "run"
    if PACKAGE_STARTS in trace:
        return "package"
    if "更新文件下载完成" in trace:
        return "deciding"
    if LIST_STARTS in trace:
        return "list"
    return "before the update"


# ---- files -----------------------------------------------------------------------------


def read_list(path):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    config = root.find("config")
    res = root.find("client/res")
    resources = []
    for pack in root.find("resources"):
        if pack.get("name") == "full_packs":  # the demo logs in with LoadFullPack=false
            continue
        resources += [{"file": r.get("file"), "md5": r.get("md5"), "size": int(r.get("size"))} for r in pack]
    return {"ver": config.get("ver"), "resources": resources,
            "client": {"file": res.get("file"), "md5": res.get("md5"), "size": int(res.get("size"))}}


def read_record(path):
    """The install record's string values: lines of type, name and data, names and data as
    hexadecimal UTF-16LE, string data with its terminating zero."""
    try:
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    values = {}
    for line in lines[1:]:
        fields = line.split()
        if len(fields) != 3:
            continue
        name = bytes.fromhex(fields[1]).decode("utf-16-le") if fields[1] != "-" else ""
        data = bytes.fromhex(fields[2]).decode("utf-16-le") if fields[2] != "-" else ""
        values[name] = data.rstrip("\0")
    return values


def md5_of(path):
    try:
        digest = hashlib.md5()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        return digest.hexdigest()
    except OSError:
        return None


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line for line in f.read().split("\n") if line]
    except FileNotFoundError:
        return []


def count_lines(path):
    return len(read_lines(path))


# ---- processes -------------------------------------------------------------------------


def session_processes(session):
    """Live processes of a session (a launcher started as the leader of its own)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z" or int(fields[3]) != session:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        found.append({"pid": int(entry), "name": name, "cmd": cmd, "package": "client_setup.sh" in cmd})
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


# ---- main ------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="the launcher program to soak")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "soak"), help="folder for the run (emptied)")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    # Every phase equally often, in a shuffled order.
    phases = (PHASES * ((args.rounds + len(PHASES) - 1) // len(PHASES)))[:args.rounds]
    rng.shuffle(phases)

    soak = Soak(args)
    log("soak: %d rounds, seed %d, work folder %s" % (args.rounds, seed, soak.work))
    results = []
    try:
        soak.setup()
        for number, phase in enumerate(phases, 1):
            r = soak.round(number, phase, rng)
            results.append(r)
            status = "ok" if not r["failures"] else "FAILED: " + "; ".join(r["failures"])
            log("round %2d (%s): killed in %s (aimed at %s, %.2f s in)%s%s -> %s"
                % (number, r["start"], r.get("hit", "-"), phase, r.get("delay", 0),
                   (", package survived (%s)" % ("ended by the follow-up" if r.get("package_ended_by_follow_up")
                                                 else "ran to its end") if r.get("package_survived") else ""),
                   ", left running: " + ", ".join(r["lingering"]) if r.get("lingering") else "", status))
    finally:
        soak.teardown()

    hits = {}
    for r in results:
        hits[r.get("hit", "never")] = hits.get(r.get("hit", "never"), 0) + 1
    failed = [r for r in results if r["failures"]]
    log("")
    log("rounds: %d (%d from a fresh install, %d updating an installed client)"
        % (len(results), sum(r["start"] == "fresh" for r in results), sum(r["start"] == "update" for r in results)))
    log("killed in: " + ", ".join("%s %d" % (k, v) for k, v in sorted(hits.items())))
    survived = [r for r in results if r.get("package_survived")]
    log("package outlived the killed launcher: %d rounds (ended by the follow-up in %d, ran to its end "
        "before in %d); still running after a follow-up: %d"
        % (len(survived), sum(bool(r.get("package_ended_by_follow_up")) for r in survived),
           sum(not r.get("package_ended_by_follow_up") for r in survived),
           sum(any("package still runs" in f for f in r["failures"]) for r in results)))
    log("follow-ups passed: %d of %d; failures: %d" % (len(results) - len(failed), len(results), len(failed)))
    for r in failed:
        log("  round %d: %s" % (r["round"], "; ".join(r["failures"])))
    return 1 if failed or len(results) < args.rounds else 0


if __name__ == "__main__":
    sys.exit(main())
