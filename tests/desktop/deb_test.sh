#!/bin/sh
# The Debian packages as `cpack -G DEB` builds them from a tree configured as the README says:
# mudlex, the game in a terminal, whose dependencies bring no SDL, X11, Wayland or sound server;
# and mudlex-sdl, the module the game loads for its window and its sound with the menu entry,
# the icon and the metadata, which goes with that very version of mudlex. lintian finds no
# error and no warning in either, both are built with Debian's hardening, no web address is
# written unless one is given, and the packaged program runs, finding the module when both are
# installed and saying so when it is missing, for the window and for the sound.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -eu
SRC="$1"
WORK="$2"
for tool in lintian dpkg-shlibdeps dpkg-deb dpkg-buildflags readelf cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/setup check installs it)"
        exit 77
    fi
done
rm -rf "$WORK"
mkdir -p "$WORK"
# The game alone, without its tests: what is tested here is the package, not the code.
cmake -S "$SRC" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games -DMUDLEX_DEB_BUILDFLAGS=ON \
      >"$WORK/log" 2>&1 || { cat "$WORK/log"; exit 1; }
cmake --build "$WORK/build" -j4 >>"$WORK/log" 2>&1 || { cat "$WORK/log"; exit 1; }
(cd "$WORK/build" && cpack -G DEB) >"$WORK/cpack" 2>&1 || { cat "$WORK/log" "$WORK/cpack"; exit 1; }
game="$(ls "$WORK"/build/mudlex_*.deb 2>/dev/null)" || true
module="$(ls "$WORK"/build/mudlex-sdl_*.deb 2>/dev/null)" || true
echo "packages:" "$WORK"/build/*.deb
if [ -z "$game" ] || [ -z "$module" ]; then
    echo "FAIL: not the packages mudlex and mudlex-sdl"
    exit 1
fi

fail=0
bad() { echo "FAIL: $*"; fail=1; }

grep -q 'without Debian.s hardening' "$WORK/cpack" && bad "cpack says the tree is not hardened"
for deb in "$game" "$module"; do
    lintian "$deb" >"$WORK/lintian" 2>&1 || true
    cat "$WORK/lintian"
    grep -q '^[EW]: ' "$WORK/lintian" && bad "lintian reports errors or warnings in $deb"
done

version="$(dpkg-deb -f "$game" Version)"
[ "$(dpkg-deb -f "$game" Package)" = mudlex ] || bad "the game's package is not named mudlex"
[ "$(dpkg-deb -f "$module" Package)" = mudlex-sdl ] || bad "the module's package is not mudlex-sdl"
[ "$(dpkg-deb -f "$module" Version)" = "$version" ] || bad "the packages' versions differ"

# The game's package: the game, its manual and documents; nothing of the window's.
dpkg-deb -c "$game" | awk '{print $6}' >"$WORK/game.files"
for f in ./usr/games/mudlex ./usr/share/man/man6/mudlex.6.gz ./usr/share/doc/mudlex/copyright \
         ./usr/share/doc/mudlex/changelog.gz; do
    grep -qx "$f" "$WORK/game.files" || bad "mudlex has no $f"
done
grep -E 'mudlex-sdl\.so|/applications/|/icons/|/metainfo/' "$WORK/game.files" &&
    bad "mudlex holds what only the window needs"
depends="$(dpkg-deb -f "$game" Depends)"
echo "mudlex Depends: $depends"
echo "mudlex Installed-Size: $(dpkg-deb -f "$game" Installed-Size) KiB"
# What SDL brings for its window and sound.
window_libs='sdl|x11|xcb|xext|xrandr|xcursor|xi[0-9]|xss|xkb|wayland|decor|pulse|asound'
window_libs="$window_libs|pipewire|jack|sndio|dbus|gl[0-9]|egl|gbm|drm|vulkan|ibus|udev"
echo "$depends" | grep -Eiq "$window_libs" && bad "mudlex depends on a window or sound library"
[ "$(dpkg-deb -f "$game" Suggests)" = mudlex-sdl ] || bad "mudlex does not suggest mudlex-sdl"
# Everything the game's dependencies bring in turn, where apt knows the packages.
if apt-cache show libc6 >/dev/null 2>&1; then
    echo "$depends" | tr ',' '\n' | sed 's/[(|].*//; s/ //g' | grep . |
        xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances 2>/dev/null |
        grep -v '^ ' | sort -u >"$WORK/closure"
    echo "mudlex brings $(wc -l <"$WORK/closure") packages in all"
    grep -Ei "^lib($window_libs)" "$WORK/closure" &&
        bad "the game's dependencies bring a window or sound library"
else
    echo "no apt lists: the packages that the dependencies bring in turn are not checked"
fi

# The module's package: the module with the menu entry, the icon and the metadata.
dpkg-deb -c "$module" | awk '{print $6}' >"$WORK/module.files"
grep -q '^\./usr/lib/[^/]*/mudlex/mudlex-sdl\.so$' "$WORK/module.files" || bad "no SDL module"
for f in ./usr/share/applications/mudlex.desktop ./usr/share/icons/hicolor/48x48/apps/mudlex.png \
         ./usr/share/icons/hicolor/scalable/apps/mudlex.svg ./usr/share/doc/mudlex-sdl/copyright \
         ./usr/share/doc/mudlex-sdl/changelog.gz; do
    grep -qx "$f" "$WORK/module.files" || bad "mudlex-sdl has no $f"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$WORK/module.files" || bad "no metainfo"
grep -q '^\./usr/games/' "$WORK/module.files" && bad "mudlex-sdl holds the game"
module_depends="$(dpkg-deb -f "$module" Depends)"
echo "mudlex-sdl Depends: $module_depends"
echo "mudlex-sdl Installed-Size: $(dpkg-deb -f "$module" Installed-Size) KiB"
echo "$module_depends" | tr ',' '\n' | grep -qx " *mudlex (= $version)" ||
    bad "mudlex-sdl does not depend on mudlex (= $version)"
echo "$module_depends" | grep -q 'libsdl2' || bad "mudlex-sdl does not depend on SDL2"

# Both installed: one root; the game alone: another.
dpkg-deb -x "$game" "$WORK/root"
dpkg-deb -x "$module" "$WORK/root"
dpkg-deb -x "$game" "$WORK/alone"
entry="$WORK/root/usr/share/applications/mudlex.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "${exec_line%% *}" = /usr/games/mudlex ] || bad "the menu entry runs '$exec_line'"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$WORK/root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "no icon '$icon'"

# Debian's hardening, as readelf sees it: PIE, full RELRO, and the stack protector in both;
# _FORTIFY_SOURCE in the game, where it checks calls (the module makes none it can check).
sdl_so="$(ls "$WORK"/root/usr/lib/*/mudlex/mudlex-sdl.so)"
for elf in "$WORK/root/usr/games/mudlex" "$sdl_so"; do
    name="${elf#"$WORK/root"}"
    readelf -lW "$elf" | grep -q GNU_RELRO || bad "$name has no RELRO"
    readelf -dW "$elf" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
        bad "$name has no BIND_NOW"
    readelf --dyn-syms -W "$elf" | grep -q ' __stack_chk_fail' || bad "$name has no stack protector"
done
readelf -dW "$WORK/root/usr/games/mudlex" | grep -Eq '\(FLAGS_1\).*PIE' || bad "the game is no PIE"
readelf --dyn-syms -W "$WORK/root/usr/games/mudlex" | grep -Eq ' __[a-z_]+_chk(@|$)' ||
    bad "the game has no _FORTIFY_SOURCE checks"

# No web address but those given: none by default.
metainfo="$(ls "$WORK"/root/usr/share/metainfo/*.metainfo.xml)"
grep -n '://' "$metainfo" && bad "the metainfo names a web address none gave"
for deb in "$game" "$module"; do
    [ -z "$(dpkg-deb -f "$deb" Homepage)" ] || bad "$deb has a Homepage none gave"
done

# The packaged program runs; it finds the module in its library folder when both are installed
# (the module says there is no display) and says it cannot load the window when it is missing.
version_said="$("$WORK/root/usr/games/mudlex" --version)" || bad "the packaged program does not run"
echo "$version_said" | grep -q "^mudlex $version\$" ||
    bad "the packaged program says '$version_said'"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$WORK/root/usr/games/mudlex" --window >/dev/null \
    2>"$WORK/window.err" || status=$?
cat "$WORK/window.err"
{ [ "$status" -eq 2 ] && grep -q 'needs a display' "$WORK/window.err"; } ||
    bad "with both packages the window is not loaded (status $status)"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$WORK/alone/usr/games/mudlex" --window >/dev/null \
    2>"$WORK/window.err" || status=$?
cat "$WORK/window.err"
{ [ "$status" -eq 2 ] && grep -q '^mudlex: cannot load the window: ' "$WORK/window.err"; } ||
    bad "without mudlex-sdl the game does not say it cannot load the window (status $status)"
# Sound on: heard through the module found the same way, or said to be silent without it.
if command -v python3 >/dev/null 2>&1; then
    python3 "$SRC/tests/desktop/packaged_sound.py" "$WORK/root" "$WORK/alone" "$WORK/sound" ||
        bad "the packaged game's sound"
else
    echo "no python3: the packaged game's sound is not tried"
fi

# Addresses given when the tree is configured are written: the homepage into both packages'
# Homepage field and the metadata, the screenshots under theirs.
home=https://example.org/mudlex
shots=https://example.org/mudlex/shots
if ! { cmake -DMUDLEX_HOMEPAGE="$home" -DMUDLEX_SCREENSHOTS="$shots" "$WORK/build" &&
         cmake --build "$WORK/build" -j4 && (cd "$WORK/build" && cpack -G DEB); } \
         >>"$WORK/log" 2>&1; then
    cat "$WORK/log"
    exit 1
fi
for deb in "$game" "$module"; do
    [ "$(dpkg-deb -f "$deb" Homepage)" = "$home" ] || bad "$deb has no Homepage $home"
done
dpkg-deb -x "$module" "$WORK/given"
given="$(ls "$WORK"/given/usr/share/metainfo/*.metainfo.xml)"
grep -q "<url type=\"homepage\">$home</url>" "$given" || bad "the metainfo has no homepage $home"
grep -q "<image>$shots/[^/]*\.png</image>" "$given" || bad "the metainfo has no screenshots"
grep '://' "$given" | grep -v "$home" && bad "the metainfo names an address none gave"

[ "$fail" -eq 0 ] && rm -rf "$WORK" && echo ok
exit "$fail"
