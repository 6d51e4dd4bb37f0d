#!/bin/sh
# The Debian package as `cpack -G DEB` builds it from a tree configured as the README says:
# lintian finds no error in it, it holds the game under /usr/games with its module, the menu
# entry names the packaged program, and the packaged program runs.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -eu
SRC="$1"
WORK="$2"
for tool in lintian dpkg-shlibdeps dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/setup check installs it)"
        exit 77
    fi
done
rm -rf "$WORK"
mkdir -p "$WORK"
# The game alone, unoptimised: what is tested here is the package, not the code.
cmake -S "$SRC" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games >"$WORK/log" 2>&1 ||
    { cat "$WORK/log"; exit 1; }
cmake --build "$WORK/build" -j4 >>"$WORK/log" 2>&1 || { cat "$WORK/log"; exit 1; }
(cd "$WORK/build" && cpack -G DEB) >>"$WORK/log" 2>&1 || { cat "$WORK/log"; exit 1; }
deb="$(ls "$WORK"/build/mudlex_*.deb)"
echo "package: $deb"

fail=0
bad() { echo "FAIL: $*"; fail=1; }

lintian "$deb" >"$WORK/lintian" 2>&1 || true
cat "$WORK/lintian"
grep -q '^E: ' "$WORK/lintian" && bad "lintian reports errors"

dpkg-deb -x "$deb" "$WORK/root"
[ -x "$WORK/root/usr/games/mudlex" ] || bad "no /usr/games/mudlex"
ls "$WORK"/root/usr/lib/*/mudlex/mudlex-sdl.so >/dev/null 2>&1 || bad "no SDL module"
entry="$WORK/root/usr/share/applications/mudlex.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "${exec_line%% *}" = /usr/games/mudlex ] || bad "the menu entry runs '$exec_line'"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$WORK/root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "no icon '$icon'"
[ -f "$WORK/root/usr/share/doc/mudlex/copyright" ] || bad "no copyright"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || bad "no dependency on SDL2"
version="$("$WORK/root/usr/games/mudlex" --version)" || bad "the packaged program does not run"
echo "$version" | grep -q '^mudlex [0-9]' || bad "the packaged program says '$version'"
[ "$fail" -eq 0 ] && rm -rf "$WORK" && echo ok
exit "$fail"
