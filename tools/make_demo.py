#!/usr/bin/env python3
"""Lays out a demo: a launcher folder with its data folder (game.xml, config.xml and skin
pictures) and an operator folder (update list, client package, resource files, login
page) for the operator server to serve.

    make_demo.py --out DIR --base-url http://127.0.0.1:PORT/ [--auto-login]
                 [--version V [--patch]] [--unpack-seconds S] [--client-mib N] [--large-mib N]
                 [--extra-resources NxK] [--publish-tool PATH]

Writes DIR/L/data/XOLT/{game.xml,config.xml}, DIR/L/res/skin/* and DIR/operator/...
The update list is signed (DIR/operator/list.xml.sig) with the demo operator's Ed25519 key,
DIR/keys/list-key.pem (or --key FILE), made with openssl on the first run and kept; its
public half is game.xml's UpdatePublicKey. With --unsigned neither key nor signature is written.
The launcher program itself is copied into DIR/L by the caller. Everything written is
the same on every run (only the addresses follow the port), so a second run of the
launcher finds its client and resources up to date. With --auto-login the login page
logs in by itself a moment after it has loaded (for runs without a person).

For soak runs and benchmarks: --version publishes another version (another game, so
another package, and other resource contents), so an installed client is out of date;
--unpack-seconds makes the package take that long to run (half before it unpacks, half
after); --client-mib adds a data file of that many MiB to the package (then the package is
not compressed: its data would not shrink, and so a change inside it leaves the rest of the
package as it was); --large-mib adds a resource of that many MiB to the maps pack;
--extra-resources adds a pack of N resources of K KiB each. With --patch the other version
is a weekly patch of the first instead: the large files (the package's data file and the
large resource) are the first version's with a few pieces rewritten, the first pack's file
changes, and the other resources stay as they were.

With --publish-tool (the operator's launcher-publish) the files of at least 8 MiB get their
chunk index made by it (FILE.chunks beside them, named on their list entry), so a launcher
at an older version fetches only the parts that changed.
"""

import argparse
import base64
import gzip
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import xml.etree.ElementTree as ET
import zlib

import demo_art

GAME = """#!/bin/sh
# Demo game: records where and with what it was started, and shows it.
cd "$(dirname "$0")" || exit 1
printf '%s\\t%s\\n' "$(pwd)" "$1" >> game.log
if [ -n "$DISPLAY" ] && command -v xmessage >/dev/null 2>&1; then
    xmessage -name demo-game -title "XOLT Demo game" -center -timeout 20 "$(
        printf 'The demo game started in %s\\nwith the login parameters:\\n\\n' "$(pwd)"
        printf '%s' "$1" | tr ';' '\\n' | grep -v '^Sign=')" &
fi
"""


DEFAULT_VERSION = "1.0.0"
# The files launcher-publish indexes by default, and the pieces a patch rewrites in them:
# one per PATCH_SPAN bytes, at least one and at most PATCH_PIECES.
INDEXED_FROM = 8 << 20
PATCH_PIECES = 8
PATCH_PIECE = 64 << 10
PATCH_SPAN = 32 << 20


def game_script(version):
    if version == DEFAULT_VERSION:
        return GAME
    head, rest = GAME.split("\n", 1)
    return "%s\n# version %s\n%s" % (head, version, rest)


def package_script(unpack_seconds, compressed=True):
    pause = "sleep %g\n" % (unpack_seconds / 2.0) if unpack_seconds > 0 else ""
    return ("#!/bin/sh\n# Demo client package: unpacks the game beside itself.\n"
            "cd \"$(dirname \"$0\")\" || exit 1\n" + pause +
            "sed '1,/^__PAYLOAD__$/d' \"$0\" | tar x%sf - || exit 1\n" % ("z" if compressed else "") + pause +
            "echo unpacked >> unpack.log\nexit 0\n__PAYLOAD__\n")


class Bulk(io.RawIOBase):
    """size bytes that look random and are the same for the same seed, read in pieces, so
    that large files never sit in memory whole."""

    def __init__(self, seed, size):
        super().__init__()
        self.seed, self.left, self.counter, self.buffer = seed.encode(), size, 0, b""

    def readable(self):
        return True

    def read(self, n=-1):
        if n is None or n < 0:
            n = self.left
        n = min(n, self.left)
        while len(self.buffer) < n:
            self.buffer += hashlib.shake_256(b"%s %d" % (self.seed, self.counter)).digest(1 << 20)
            self.counter += 1
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        self.left -= n
        return out


class Patched(Bulk):
    """Bulk(seed, size) with a few pieces spread over it rewritten for `version`, as a patch
    changes a few places of a large file."""

    def __init__(self, seed, size, version):
        super().__init__(seed, size)
        self.at = 0
        count = max(1, min(PATCH_PIECES, size // PATCH_SPAN))
        piece = min(PATCH_PIECE, size // (2 * count))
        self.pieces = [((2 * i + 1) * size // (2 * count), bulk("%s patch %d %s" % (seed, i, version), piece))
                       for i in range(count)] if piece > 0 else []

    def read(self, n=-1):
        out = bytearray(super().read(n))
        for start, data in self.pieces:
            lo, hi = max(start, self.at), min(start + len(data), self.at + len(out))
            if lo < hi:
                out[lo - self.at:hi - self.at] = data[lo - start:hi - start]
        self.at += len(out)
        return bytes(out)


def bulk(seed, size):
    return Bulk(seed, size).read(size)


def large(seed, size, patch_version=None):
    """A large file's bytes as a stream: Bulk, or with patch_version the Patched one."""
    return Patched(seed, size, patch_version) if patch_version else Bulk(seed, size)


def stream(seed, size):
    """size bytes that look random and are the same for the same seed."""
    out, block = bytearray(), seed.encode()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def file_digest(path):
    """The file's size and MD5."""
    digest, size = hashlib.md5(), 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
            size += len(block)
    return size, digest.hexdigest()


def write_client_package(path, version=DEFAULT_VERSION, unpack_seconds=0, client_mib=0, patch=False):
    """A self-extracting package: a shell script followed by a tar of the client (the game,
    and with client_mib a data file beside it), gzip'd unless it carries the data file. The
    archive carries no times, so its digest is the same on every run. With patch the data
    file is the first version's, patched. Gives the package's size and MD5."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(package_script(unpack_seconds, compressed=not client_mib).encode())
        gz = None if client_mib else gzip.GzipFile(filename="", fileobj=f, mode="wb", mtime=0,
                                                   compresslevel=zlib.Z_BEST_COMPRESSION)
        with tarfile.open(fileobj=gz or f, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            data = game_script(version).encode()
            info = tarfile.TarInfo("bin/game")
            info.size, info.mode, info.mtime = len(data), 0o755, 0
            tar.addfile(info, io.BytesIO(data))
            if client_mib:
                info = tarfile.TarInfo("bin/data.pak")
                info.size, info.mode, info.mtime = client_mib << 20, 0o644, 0
                seed_version = DEFAULT_VERSION if patch else version
                tar.addfile(info, large("data.pak " + seed_version, info.size, version if patch else None))
        if gz:
            gz.close()
    return file_digest(path)


def index_large_files(tool, operator, files, base, version):
    """Has the operator's tool index the files (paths under the operator folder) of at least
    INDEXED_FROM bytes: their FILE.chunks is written beside them. Gives {file: the index's
    SHA-256} for the list's entries."""
    large_files = [rel for rel in files if os.path.getsize(os.path.join(operator, rel)) >= INDEXED_FROM]
    if not large_files:
        return {}
    # The tool lists a tree: one of links to the large files alone (and the package, which
    # it needs), so the rest is not read; their indexes land beside the links.
    tree = os.path.join(os.path.dirname(operator), "index-tree")
    shutil.rmtree(tree, ignore_errors=True)
    for rel in set(large_files) | {files[0]}:
        os.makedirs(os.path.dirname(os.path.join(tree, rel)), exist_ok=True)
        os.symlink(os.path.join(operator, rel), os.path.join(tree, rel))
    made = subprocess.run([tool, "make", "--root", tree, "--url", base, "--ver", version, "--client", files[0],
                           "--pack", "demo=res", "--game-id", "XOLT-demo", "--follow-links",
                           "--chunks-min-size", str(INDEXED_FROM), "-o", os.path.join(tree, "list.xml")],
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise SystemExit("launcher-publish make failed:\n" + made.stdout + made.stderr)
    indexes = {}
    for res in ET.parse(os.path.join(tree, "list.xml")).getroot().iter("res"):
        if res.get("chunks"):
            indexes[res.get("file")] = res.get("chunks")
            os.replace(os.path.join(tree, res.get("file") + ".chunks"),
                       os.path.join(operator, res.get("file") + ".chunks"))
    shutil.rmtree(tree)
    return indexes


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    if mode is not None:
        os.chmod(path, mode)


LOGIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>XOLT Demo login</title>
<style>
  html, body { margin: 0; height: 100%%; }
  body { font-family: "Noto Sans CJK SC", sans-serif; color: #e8eefc;
         background: linear-gradient(#23324f, #141c2d); display: flex; align-items: center;
         justify-content: center; }
  form { background: rgba(255,255,255,0.06); border: 1px solid rgba(130,180,255,0.35);
         border-radius: 12px; padding: 22px 30px; width: 300px; }
  h2 { margin: 0 0 14px; font-weight: normal; letter-spacing: 1px; }
  label { display: block; font-size: 13px; color: #9fb4d8; margin-top: 10px; }
  input { width: 100%%; box-sizing: border-box; padding: 7px 9px; margin-top: 4px; border-radius: 6px;
          border: 1px solid #3d5378; background: #0f1626; color: #fff; font-size: 14px; }
  button { margin-top: 18px; width: 100%%; padding: 9px; border: 0; border-radius: 6px; font-size: 15px;
           color: #fff; background: linear-gradient(#4d8df0, #2c62c2); cursor: pointer; }
  #note { font-size: 12px; color: #8ea3c7; margin-top: 10px; min-height: 1em; }
</style></head>
<body>
<form id="form">
  <h2>%(title)s</h2>
  <label>Account <input id="account" value="player1" autocomplete="username"></label>
  <label>Password <input id="password" type="password" value="demo" autocomplete="current-password"></label>
  <button id="login" type="submit">%(button)s</button>
  <div id="note"></div>
</form>
<script>
var auto = %(auto)s;
var remembered = document.cookie.replace(/(?:^|.*;\\s*)account=([^;]*).*$|^.*$/, "$1");
if (remembered) {
  document.getElementById("account").value = decodeURIComponent(remembered);
  document.getElementById("note").textContent = "Welcome back, " + decodeURIComponent(remembered) + ".";
}
function login() {
  var account = document.getElementById("account").value;
  document.cookie = "account=" + encodeURIComponent(account) + "; max-age=31536000; path=/";
  var params = '{"Platform":"demo","Account":"' + account + '","LoadFullPack":"false",' +
               '"LoginTime":"' + Math.floor(Date.now() / 1000) + '","Sign":"demo-sign","Ext":""}';
  window.external.WebCallMicro("ClickLoginBtn", params);
}
document.getElementById("form").onsubmit = function (e) { e.preventDefault(); login(); };
if (auto) {
  document.getElementById("note").textContent = "Logging in by itself in a moment...";
  setTimeout(login, 2500);
}
</script></body></html>
"""


def sign_list(key, list_path):
    """Signs the list with the demo operator's key (made once, kept outside the served
    folder) and gives the public key's base64 text for game.xml."""
    if not os.path.exists(key):
        os.makedirs(os.path.dirname(key), mode=0o700, exist_ok=True)
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True)
        os.chmod(key, 0o600)
    subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", list_path,
                    "-out", list_path + ".sig"], check=True)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    return base64.b64encode(der[-32:]).decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--base-url", required=True, help="address the operator server answers on, ending in /")
    parser.add_argument("--auto-login", action="store_true", help="the login page logs in by itself")
    parser.add_argument("--version", default=DEFAULT_VERSION,
                        help="the version published: another one changes the game, the package and the resources")
    parser.add_argument("--patch", action="store_true",
                        help="with --version: the other version changes a few places of the first one's large files")
    parser.add_argument("--unpack-seconds", type=float, default=0, help="how long the package takes to run")
    parser.add_argument("--client-mib", type=int, default=0, help="MiB of data the package carries beside the game")
    parser.add_argument("--large-mib", type=int, default=0, help="MiB of a large resource in the maps pack")
    parser.add_argument("--publish-tool", help="launcher-publish, to index the files of at least 8 MiB")
    parser.add_argument("--extra-resources", metavar="NxK", default="0x0",
                        help="a further pack of N resources of K KiB each")
    parser.add_argument("--unsigned", action="store_true", help="publish the list without a signature")
    parser.add_argument("--lang", choices=["zh_CN", "en", "auto"],
                        help="game.xml's Language (none: the launcher's default, zh_CN); en also gives an English page")
    parser.add_argument("--key", help="the operator's private key (made there if missing; default DIR/keys/list-key.pem)")
    args = parser.parse_args()
    try:
        extra_count, extra_kib = (int(n) for n in args.extra_resources.lower().split("x"))
    except ValueError:
        parser.error("--extra-resources takes COUNTxKIB, e.g. 200x256")
    if args.patch and args.version == DEFAULT_VERSION:
        parser.error("--patch needs another --version than %s" % DEFAULT_VERSION)
    out = os.path.abspath(args.out)
    base = args.base_url if args.base_url.endswith("/") else args.base_url + "/"
    launcher, operator = os.path.join(out, "L"), os.path.join(out, "operator")

    # Operator side: client package, resources, update list, pages.
    package_size, package_md5 = write_client_package(os.path.join(operator, "client", "client_setup.sh"),
                                                     args.version, args.unpack_seconds, args.client_mib, args.patch)
    salt = "" if args.version == DEFAULT_VERSION else " " + args.version
    kept = "" if args.patch else salt  # what a patch leaves as it was
    resources = {"res/first/hello.txt": ("first pack%s\n" % salt).encode() * 100,
                 "res/full/world.bin": stream("world" + kept, 256 * 1024),
                 "res/maps/town map.dat": stream("town map" + kept, 2 * 1024 * 1024)}
    extra = ["res/bench/r%04d.bin" % i for i in range(extra_count)]
    for rel in extra:
        resources[rel] = bulk(rel + kept, extra_kib * 1024)
    for rel, data in resources.items():
        write(os.path.join(operator, rel), data)
    sizes = {rel: (len(data), hashlib.md5(data).hexdigest()) for rel, data in resources.items()}
    large_res = ["res/maps/world.pak"] if args.large_mib else []
    for rel in large_res:
        path = os.path.join(operator, rel)
        source = large("world.pak " + (DEFAULT_VERSION if args.patch else args.version), args.large_mib << 20,
                       args.version if args.patch else None)
        with open(path, "wb") as f:
            for block in iter(lambda: source.read(1 << 20), b""):
                f.write(block)
        sizes[rel] = file_digest(path)
    indexes = {}
    if args.publish_tool:
        indexes = index_large_files(args.publish_tool, operator, ["client/client_setup.sh"] + list(sizes), base,
                                    args.version)

    def chunks(rel):
        return ' chunks="%s"' % indexes[rel] if rel in indexes else ""

    def res(rel):
        size, md5 = sizes[rel]
        return ('      <res file="%s" size="%d" md5="%s"%s savePath="%%InstallPath%%%s"/>'
                % (rel, size, md5, chunks(rel), rel))

    extra_pack = ['    <pack name="bench">'] + [res(rel) for rel in extra] + ["    </pack>"] if extra else []

    update_list = "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        '  <config url="%s" ver="%s" addtionalParams="Server=demo;Zone=1" serial="1"/>' % (base, args.version),
        "  <client>",
        '    <res file="client/client_setup.sh" size="%d" md5="%s"%s savePath="%%PersistentDataPath%%/XOLT-demo/"/>'
        % (package_size, package_md5, chunks("client/client_setup.sh")),
        "  </client>",
        "  <resources>",
        '    <pack name="first_packs">', res("res/first/hello.txt"), "    </pack>",
        '    <pack name="full_packs">', res("res/full/world.bin"), "    </pack>",
        '    <pack name="maps">', res("res/maps/town map.dat")] + [res(rel) for rel in large_res] + [
        "    </pack>"] + extra_pack + [
        "  </resources>",
        "</root>", ""])
    write(os.path.join(operator, "list.xml"), update_list)
    key_line = []
    if args.unsigned:
        if os.path.exists(os.path.join(operator, "list.xml.sig")):
            os.remove(os.path.join(operator, "list.xml.sig"))
    else:
        key = args.key or os.path.join(out, "keys", "list-key.pem")
        key_line = ["    <UpdatePublicKey>%s</UpdatePublicKey>" % sign_list(key, os.path.join(operator, "list.xml"))]
    english = args.lang == "en"
    write(os.path.join(operator, "login.html"), LOGIN_PAGE % {
        "auto": "true" if args.auto_login else "false",
        "title": "Log in" if english else "登录 · Log in",
        "button": "Log in" if english else "登录"})
    for page in ("home", "buy", "forum", "service"):
        write(os.path.join(operator, page + ".html"),
              "<!doctype html><meta charset=utf-8><title>%s</title><h1>XOLT Demo: %s</h1>\n" % (page, page))

    # Launcher side: game description, skin and its pictures.
    write(os.path.join(launcher, "data", "XOLT", "game.xml"), "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        "  <game>",
        "    <Name>XOLT Demo</Name>",
        "    <ID>xolt-demo</ID>",
        "    <ExeFile>bin/game</ExeFile>",
        "    <GameUpdateUrl>%slist.xml</GameUpdateUrl>" % base] + key_line + (
        ["    <Language>%s</Language>" % args.lang] if args.lang else []) + [
        "  </game>",
        "</root>", ""]))
    for name, data in demo_art.skin().items():
        write(os.path.join(launcher, "res", "skin", name), data)
    button = '    <Button name="%s" file="res/skin/%s" %sx="%d" y="%d" width="%d" height="%d"/>'
    write(os.path.join(launcher, "data", "XOLT", "config.xml"), "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        '  <App icon="res/skin/app.png" notifyIcon="res/skin/app.png"/>',
        '  <MainDlg colorRef="255,0,255">',
        '    <Background file="res/skin/main.png"/>',
        button % ("Min", "min.png", "", 684, 20, 26, 26),
        button % ("Close", "close.png", "", 716, 20, 26, 26),
        button % ("Home", "home.png", 'url="%shome.html" ' % base, 30, 436, 150, 40),
        button % ("Purchase", "buy.png", 'url="%sbuy.html" ' % base, 206, 436, 150, 40),
        button % ("Forum", "forum.png", 'url="%sforum.html" ' % base, 382, 436, 150, 40),
        button % ("Service", "service.png", 'url="%sservice.html" ' % base, 558, 436, 150, 40),
        '    <HtmlContent url="%slogin.html" x="30" y="76" width="700" height="344"/>' % base,
        "  </MainDlg>",
        "  <UpdateDlg>",
        '    <Background file="res/skin/update.png"/>',
        '    <ProgressBar name="Client" bgFile="res/skin/bar_bg.png" fgFile="res/skin/bar_fg.png"'
        ' x="50" y="180" width="500" height="14"/>',
        '    <ProgressBar name="Resources" bgFile="res/skin/bar_bg.png" fgFile="res/skin/bar_fg.png"'
        ' x="50" y="212" width="500" height="14"/>',
        '    <Tips x="50" y="240" color="255,255,255" text="%GameName%" fontSize="18"/>',
        "  </UpdateDlg>",
        "</root>", ""]))


if __name__ == "__main__":
    main()
