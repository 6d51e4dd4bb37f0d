#!/usr/bin/env python3
"""What `cmake --install` gives a desktop: the game, its module, the man page, the menu entry
with its icon at every size of the icon theme, and AppStream metadata that names them, all
passing the validators a distribution runs (desktop-file-validate, appstreamcli).

    install_test.py BUILD_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def png_pixels(path):
    """Width, height and the set of colours of an indexed 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, chunks = 8, {}
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.setdefault(kind, []).append(data[pos + 8:pos + 8 + length])
        pos += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
    assert depth == 8 and colour_type == 3, path
    palette = chunks[b"PLTE"][0]
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    colours = set()
    stride = width + 1
    for y in range(height):
        assert raw[y * stride] == 0, "filter type 0 expected"
        for i in raw[y * stride + 1:(y + 1) * stride]:
            colours.add(palette[3 * i:3 * i + 3])
    return width, height, colours


def main():
    build = os.path.abspath(sys.argv[1])
    tools = ["desktop-file-validate", "appstreamcli"]
    absent = [t for t in tools if shutil.which(t) is None]
    if absent:
        print("skipped: %s not installed (scripts/setup check installs them)" % ", ".join(absent))
        return SKIP
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        share = os.path.join(prefix, "share")
        check(os.access(os.path.join(prefix, "bin", "mudlex"), os.X_OK), "bin/mudlex installed")
        check(os.path.isfile(os.path.join(share, "man", "man6", "mudlex.6.gz")), "man page installed")

        entry = os.path.join(share, "applications", "mudlex.desktop")
        check(os.path.isfile(entry), "desktop entry installed")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(r.returncode == 0 and r.stdout.strip() == "",
              "desktop-file-validate: " + r.stdout + r.stderr)
        keys = dict(line.rstrip("\n").split("=", 1) for line in open(entry) if "=" in line)
        icon = keys.get("Icon", "")
        check(icon != "" and "/" not in icon, "Icon= names a theme icon: %r" % icon)
        command = (keys.get("Exec", "") + " ").split()[0]
        check(os.path.basename(command) == "mudlex", "Exec= starts mudlex: %r" % command)

        hicolor = os.path.join(share, "icons", "hicolor")
        svg = os.path.join(hicolor, "scalable", "apps", icon + ".svg")
        check(os.path.isfile(svg), "scalable icon installed")
        if os.path.isfile(svg):
            ET.parse(svg)  # well-formed
        first_colours = None
        for size in SIZES:
            png = os.path.join(hicolor, "%dx%d" % (size, size), "apps", icon + ".png")
            if not os.path.isfile(png):
                check(False, "%s missing" % png)
                continue
            w, h, colours = png_pixels(png)
            check((w, h) == (size, size), "%s is %dx%d" % (png, w, h))
            # The same picture at every size: black, the smiley's and the heart's colours.
            check(len(colours) == 3, "%s has colours %s" % (png, sorted(colours)))
            first_colours = first_colours or colours
            check(colours == first_colours, "%s has the colours of the others" % png)

        metainfo_dir = os.path.join(share, "metainfo")
        files = os.listdir(metainfo_dir) if os.path.isdir(metainfo_dir) else []
        check(len(files) == 1 and files[0].endswith(".metainfo.xml"), "one metainfo file")
        for name in files:
            path = os.path.join(metainfo_dir, name)
            r = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain", path],
                               capture_output=True, text=True)
            check(r.returncode == 0, "appstreamcli validate: " + r.stdout + r.stderr)
            root = ET.parse(path).getroot()
            check(root.findtext("id") + ".metainfo.xml" == name, "file named after its id")
            launch = root.findtext("launchable")
            check(os.path.isfile(os.path.join(share, "applications", launch or "")),
                  "the launchable %r is the installed entry" % launch)
            check(root.find("content_rating") is not None, "a content rating")
            check(len(root.findall("screenshots/screenshot")) >= 1, "screenshots")
            for image in root.findall("screenshots/screenshot/image"):
                shot = os.path.basename(image.text)
                here = os.path.join(os.path.dirname(__file__), "..", "..", "docs", shot)
                check(os.path.isfile(here), "screenshot %s is in docs/" % shot)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
