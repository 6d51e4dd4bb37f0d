#!/usr/bin/env python3
"""What each of scripts/setup's sets installs, against what its commands need.

    sets_test.py REPO

For each set (play, web, hall, check), the files that its commands use (the compilers and tools run,
the headers and pkg-config files the build finds) must come from a package of the set or from
one that such a package depends on, as dpkg and apt's cache on this machine tell; nothing is
installed. A set that lacks a package its commands need fails here rather than on a fresh
machine.
"""
import glob
import os
import subprocess
import sys


def pc(name):
    """The pkg-config file of a module, wherever the machine keeps it."""
    try:
        d = subprocess.run(["pkg-config", "--variable=pcfiledir", name], capture_output=True,
                           text=True, check=True).stdout.strip()
        return os.path.join(d, name + ".pc")
    except (OSError, subprocess.CalledProcessError):
        return "pkg-config module " + name


def first(pattern):
    found = sorted(glob.glob(pattern))
    return found[0] if found else pattern


# What a set's commands need, beyond what the smaller sets need.
PLAY = ["/usr/bin/cmake", "/usr/bin/make", "/usr/bin/g++", "/usr/bin/pkg-config", pc("tinfo"),
        pc("sdl2"), "/usr/include/gif_lib.h"]
WEB = ["/usr/bin/emcc", "/usr/share/nodejs/acorn/package.json", "/usr/bin/python3"]
# mudlex-hall, and the game's hall client: libcurl's header (the library is loaded at run time)
HALL = ["/usr/include/zlib.h", "/usr/include/httplib.h", "/usr/include/nlohmann/json.hpp",
        "/usr/include/openssl/evp.h", "/usr/include/sqlite3.h",
        first("/usr/include/*/curl/curl.h")]
CHECK = ["/usr/include/gtest/gtest.h", "/usr/include/gmock/gmock.h",
         "/usr/include/benchmark/benchmark.h", pc("vterm"),
         "/usr/include/X11/Xlib.h", "/usr/bin/tmux", "/usr/bin/strace", "/usr/bin/clang-format",
         "/usr/bin/clang++", first("/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a"),
         "/usr/bin/chromium", "/usr/bin/Xvfb", "/usr/bin/xterm", "/usr/bin/xdotool",
         "/usr/bin/convert", "/usr/bin/valgrind", "/usr/bin/desktop-file-validate",
         "/usr/bin/appstreamcli", "/usr/bin/lintian", "/usr/bin/dpkg-buildflags",
         "/usr/bin/setfacl", "/usr/bin/setfattr", "/usr/sbin/locale-gen",
         # mudlex-hall's tests on a real PostgreSQL
         pc("libpq"), first("/usr/lib/postgresql/*/bin/initdb")]
NEEDS = {"play": PLAY, "web": PLAY + WEB, "hall": PLAY + WEB + HALL,
         "check": PLAY + WEB + HALL + CHECK}


def closure(packages):
    """The packages and everything they depend on, as apt's cache tells."""
    out = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends",
                          "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                          "--no-enhances"] + packages, capture_output=True, text=True).stdout
    names = set(packages)
    for line in out.splitlines():
        word = line.strip()
        if ":" in word:  # "Depends: libc6" or "|Depends: <virtual>"
            word = word.split(":", 1)[1].strip()
        names.add(word.strip("<>").split(":")[0])
    return names


def owners(path):
    """The packages that hold a file, through its links and the alternatives."""
    real = os.path.realpath(path)
    # A merged /usr: dpkg may know the file by its /bin or /sbin name.
    merged = [q[4:] for q in (real, path) if q.startswith(("/usr/bin/", "/usr/sbin/", "/usr/lib/"))]
    for p in [real, path] + merged:
        r = subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
        if r.returncode == 0:
            found = set()
            for line in r.stdout.splitlines():
                if line.startswith("diversion "):
                    continue
                for name in line.split(": ", 1)[0].split(", "):
                    found.add(name.split(":")[0])
            if found:
                return found
    return set()


def main():
    repo = sys.argv[1]
    if subprocess.run(["sh", "-c", "command -v dpkg && command -v apt-cache"],
                      capture_output=True).returncode != 0:
        print("not a Debian system")
        return 77
    problems = []
    for name, needs in NEEDS.items():
        listed = subprocess.run([os.path.join(repo, "scripts", "setup"), "--list", name],
                                capture_output=True, text=True, check=True).stdout.split()
        have = closure(listed)
        for path in needs:
            if not os.path.exists(path):
                problems.append("%s: %s is not on this machine" % (name, path))
                continue
            holders = owners(path)
            if not holders & have:
                problems.append("%s: %s comes from %s, which the set does not bring" %
                                (name, path, ", ".join(sorted(holders)) or "no package"))
        print("%s: %d packages, %d with what they depend on, %d files needed" %
              (name, len(listed), len(have), len(needs)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
