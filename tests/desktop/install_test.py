#!/usr/bin/env python3
"""What `cmake --install` gives a desktop: the game, its module, the man page, the menu entry
with its icon at every size of the icon theme, and AppStream metadata that names them, all
passing the validators a distribution runs (desktop-file-validate, appstreamcli), with no web
address but those the tree was configured with. And how the install splits into the packages'
components: the game's (the default one), which needs no SDL, and the window's (sdl), which
holds what only the window and the sound need.

    install_test.py BUILD_DIR
"""
import os
import re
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


def cache_value(build, name):
    """A variable's value in the build tree's cache."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(1)
    return None


def installed_files(build, prefix, component=None):
    """The files `cmake --install` puts under prefix (of one component only, when named)."""
    command = ["cmake", "--install", build, "--prefix", prefix]
    if component:
        command += ["--component", component]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return {os.path.relpath(os.path.join(d, n), prefix)
            for d, _, names in os.walk(prefix) for n in names}


def needed_libraries(path):
    """The shared libraries an ELF file names as needed; None for another kind of file."""
    with open(path, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return None
    out = subprocess.run(["readelf", "-dW", path], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\).*\[(.*)\]", out)


# What SDL brings for its window and its sound.
WINDOW_LIBS = re.compile(r"lib(SDL|X|xcb|wayland|decor|pulse|asound|pipewire|jack|GL|EGL|vulkan)")


def components(build):
    """The install components the build tree's install rules name."""
    names = set()
    for folder, _, files in os.walk(build):
        if "cmake_install.cmake" in files:
            with open(os.path.join(folder, "cmake_install.cmake")) as f:
                names.update(re.findall(r'CMAKE_INSTALL_COMPONENT STREQUAL "([^"]+)"', f.read()))
    return names


def check_components(build):
    """The game's component holds the game without SDL; the window's holds the module and what
    starts the window; with the others (not the game's) they are the whole install."""
    with tempfile.TemporaryDirectory() as root:
        whole = installed_files(build, os.path.join(root, "whole"))
        game = installed_files(build, os.path.join(root, "game"), "Unspecified")
        window = installed_files(build, os.path.join(root, "sdl"), "sdl")
        others = set()
        for name in components(build) - {"Unspecified", "sdl"}:
            others |= installed_files(build, os.path.join(root, name), name)
        check(game.isdisjoint(window), "a file in both components: %s" % sorted(game & window))
        # Only the window's package carries its own documents and lintian's notes.
        extra = {f for f in window - whole
                 if not f.startswith(("share/doc/mudlex-sdl/", "share/lintian/overrides/"))}
        check(not extra, "in the window's component only: %s" % sorted(extra))
        rest = whole - game - window - others
        check(not rest, "in no component: %s" % sorted(rest))
        check("bin/mudlex" in game, "the game is in the game's component")
        check("share/man/man6/mudlex.6.gz" in game, "the man page is in the game's component")
        check("share/doc/mudlex/copyright" in game, "the copyright is in the game's component")
        for f in sorted(game):
            needed = needed_libraries(os.path.join(root, "game", f))
            if needed is not None:
                check(not any(WINDOW_LIBS.match(n) for n in needed),
                      "%s of the game's component needs %s" % (f, needed))
        # The terminal game maps no library it can do without before its first screen: no libm
        # (the sound's maths are its own), and giflib and terminfo's library linked in where
        # their archives were found.
        # The sanitizers' runtimes need libm themselves: a sanitized build is not held to it.
        needed = needed_libraries(os.path.join(root, "game", "bin", "mudlex")) or []
        sanitized = any(n.startswith(("libasan.", "libubsan.", "libtsan.")) for n in needed)
        check(sanitized or not any(n.startswith("libm.") for n in needed),
              "the game needs libm: %s" % needed)
        for archive, lib in (("MUDLEX_GIF_ARCHIVE", "libgif."), ("MUDLEX_TINFO_ARCHIVE", "libtinfo.")):
            linked_in = (cache_value(build, archive) or "").endswith(".a")
            check(not (linked_in and any(n.startswith(lib) for n in needed)),
                  "the game needs %s beside its archive: %s" % (lib, needed))
        modules = [f for f in window if f.endswith("/mudlex-sdl.so")]
        check(len(modules) == 1, "the SDL module is in the window's component: %s" % modules)
        for f in modules:
            needed = needed_libraries(os.path.join(root, "sdl", f)) or []
            check(any(n.startswith("libSDL2") for n in needed), "%s needs SDL: %s" % (f, needed))
        for prefix in ("share/applications/", "share/icons/", "share/metainfo/"):
            check(any(f.startswith(prefix) for f in window) and
                  not any(f.startswith(prefix) for f in game),
                  "%s is the window's component's alone" % prefix)
        check("share/doc/mudlex-sdl/copyright" in window, "the window's component's copyright")


def main():
    build = os.path.abspath(sys.argv[1])
    tools = ["desktop-file-validate", "appstreamcli", "readelf"]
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
            # The addresses the tree was configured with, and only those.
            homepage = cache_value(build, "MUDLEX_HOMEPAGE") or ""
            shots = cache_value(build, "MUDLEX_SCREENSHOTS") or ""
            urls = [u.text for u in root.findall("url")]
            check(urls == ([homepage] if homepage else []),
                  "homepage %r, configured %r" % (urls, homepage))
            images = [i.text for i in root.findall("screenshots/screenshot/image")]
            check(bool(images) == bool(shots), "screenshots %r, configured %r" % (images, shots))
            for image in images:
                check(image.startswith(shots.rstrip("/") + "/"), "%s is under %s" % (image, shots))
                shot = os.path.basename(image)
                top = os.path.join(os.path.dirname(__file__), "..", "..")
                check(os.path.isfile(os.path.join(top, "doc", "images", shot)),
                      "screenshot %s is in doc/images/" % shot)
            text = open(path).read()
            for given in (homepage, shots):
                if given:
                    text = text.replace(given, "")
            check("://" not in text, "the metainfo names an address none gave")
    check_components(build)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
