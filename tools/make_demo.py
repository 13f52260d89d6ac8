#!/usr/bin/env python3
"""Lays out a demo: a launcher folder with its data folder (game.xml, config.xml and skin
images) and an operator folder (update list, client package, resource files) for the
operator server to serve.

    make_demo.py --out DIR --base-url http://127.0.0.1:PORT/

Writes DIR/L/data/XOLT/{game.xml,config.xml}, DIR/L/res/skin/*.png and DIR/operator/...
The launcher program itself is copied into DIR/L by the caller.
"""

import argparse
import hashlib
import io
import os
import stat
import struct
import tarfile
import zlib


def png(width, height, rgba):
    """A plain one-colour PNG, made with the standard library only."""
    raw = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    if mode is not None:
        os.chmod(path, mode)


GAME = """#!/bin/sh
# Demo game: shows what the launcher handed over, then ends.
cd "$(dirname "$0")"
printf 'started in %s with: %s\\n' "$(pwd)" "$1" >> game.log
if command -v xmessage >/dev/null 2>&1; then xmessage -timeout 10 "Demo game started with: $1" & fi
"""


def client_package():
    """A self-extracting package: a shell script followed by a gzip'd tar of the client."""
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w:gz") as tar:
        data = GAME.encode()
        info = tarfile.TarInfo("bin/game")
        info.size = len(data)
        info.mode = 0o755
        tar.addfile(info, io.BytesIO(data))
    script = ("#!/bin/sh\n# Demo client package: unpacks the game beside itself.\n"
              "cd \"$(dirname \"$0\")\" || exit 1\n"
              "sed '1,/^__PAYLOAD__$/d' \"$0\" | tar xzf - || exit 1\nexit 0\n__PAYLOAD__\n")
    return script.encode() + tar_bytes.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--base-url", required=True, help="address the operator server answers on, ending in /")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    base = args.base_url if args.base_url.endswith("/") else args.base_url + "/"
    launcher, operator = os.path.join(out, "L"), os.path.join(out, "operator")

    # Operator side: client package, resources, update list.
    package = client_package()
    write(os.path.join(operator, "client", "client_setup.sh"), package)
    resources = {"res/first/hello.txt": b"first pack\n" * 100,
                 "res/full/world.bin": os.urandom(256 * 1024),
                 "res/maps/town map.dat": b"map\n" * 1000}
    for rel, data in resources.items():
        write(os.path.join(operator, rel), data)

    def res(rel, pack_folder):
        data = resources[rel]
        return ('      <res file="%s" size="%d" md5="%s" savePath="%%InstallPath%%%s"/>'
                % (rel, len(data), hashlib.md5(data).hexdigest(), rel))

    update_list = "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        '  <config url="%s" ver="1.0.0" addtionalParams="Server=demo;Zone=1"/>' % base,
        "  <client>",
        '    <res file="client/client_setup.sh" size="%d" md5="%s" savePath="%%PersistentDataPath%%/XOLT-demo/"/>'
        % (len(package), hashlib.md5(package).hexdigest()),
        "  </client>",
        "  <resources>",
        '    <pack name="first_packs">', res("res/first/hello.txt", "first"), "    </pack>",
        '    <pack name="full_packs">', res("res/full/world.bin", "full"), "    </pack>",
        '    <pack name="maps">', res("res/maps/town map.dat", "maps"), "    </pack>",
        "  </resources>",
        "</root>", ""])
    write(os.path.join(operator, "list.xml"), update_list)

    # Launcher side: game description, skin and its images.
    write(os.path.join(launcher, "data", "XOLT", "game.xml"), "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        "  <game>",
        "    <Name>XOLT Demo</Name>",
        "    <ID>xolt-demo</ID>",
        "    <ExeFile>bin/game</ExeFile>",
        "    <GameUpdateUrl>%slist.xml</GameUpdateUrl>" % base,
        "  </game>",
        "</root>", ""]))
    images = {"main.png": (760, 500, (24, 32, 48, 235)), "update.png": (600, 300, (24, 32, 48, 255)),
              "min.png": (20, 20, (90, 90, 90, 255)), "close.png": (20, 20, (200, 60, 60, 255)),
              "home.png": (90, 30, (40, 120, 200, 255)), "buy.png": (90, 30, (200, 150, 40, 255)),
              "forum.png": (90, 30, (60, 160, 90, 255)), "service.png": (90, 30, (140, 80, 180, 255)),
              "bar_bg.png": (500, 12, (60, 60, 60, 255)), "bar_fg.png": (500, 12, (70, 200, 90, 255)),
              "app.png": (32, 32, (40, 120, 200, 255))}
    for name, (w, h, colour) in images.items():
        write(os.path.join(launcher, "res", "skin", name), png(w, h, colour))
    write(os.path.join(launcher, "data", "XOLT", "config.xml"), "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        "<root>",
        '  <App icon="res/skin/app.png" notifyIcon="res/skin/app.png"/>',
        '  <MainDlg colorRef="255,0,255">',
        '    <Background file="res/skin/main.png"/>',
        '    <Button name="Min" file="res/skin/min.png" x="700" y="8" width="20" height="20"/>',
        '    <Button name="Close" file="res/skin/close.png" x="728" y="8" width="20" height="20"/>',
        '    <Button name="Home" file="res/skin/home.png" url="%shome.html" x="40" y="440" width="90" height="30"/>' % base,
        '    <Button name="Purchase" file="res/skin/buy.png" url="%sbuy.html" x="140" y="440" width="90" height="30"/>' % base,
        '    <Button name="Forum" file="res/skin/forum.png" url="%sforum.html" x="240" y="440" width="90" height="30"/>' % base,
        '    <Button name="Service" file="res/skin/service.png" url="%sservice.html" x="340" y="440" width="90" height="30"/>' % base,
        '    <HtmlContent url="%slogin.html" x="40" y="40" width="680" height="380"/>' % base,
        "  </MainDlg>",
        "  <UpdateDlg>",
        '    <Background file="res/skin/update.png"/>',
        '    <ProgressBar name="Client" bgFile="res/skin/bar_bg.png" fgFile="res/skin/bar_fg.png" x="50" y="200" width="500" height="12"/>',
        '    <ProgressBar name="Resources" bgFile="res/skin/bar_bg.png" fgFile="res/skin/bar_fg.png" x="50" y="230" width="500" height="12"/>',
        '    <Tips x="50" y="260" color="255,255,255" text="%GameName%" fontSize="12"/>',
        "  </UpdateDlg>",
        "</root>", ""]))

    # The operator's login page: reports a login through the script bridge.
    write(os.path.join(operator, "login.html"), """<!doctype html>
<html><head><meta charset="utf-8"><title>Login</title></head>
<body style="font-family:sans-serif;background:#182030;color:#eee">
<h2>XOLT Demo login</h2>
<p><input id="account" value="player1"> <button id="login">Log in</button></p>
<script>
document.getElementById('login').onclick = function () {
  var account = document.getElementById('account').value;
  var params = '{"Platform":"demo","Account":"' + account + '","LoadFullPack":"false",' +
               '"LoginTime":"' + Math.floor(Date.now() / 1000) + '","Sign":"demo-sign","Ext":""}';
  window.external.WebCallMicro("ClickLoginBtn", params);
};
</script></body></html>
""")
    for page in ("home", "buy", "forum", "service"):
        write(os.path.join(operator, page + ".html"), "<!doctype html><title>%s</title><h1>%s</h1>\n" % (page, page))


if __name__ == "__main__":
    main()
