#!/bin/sh
# ./play on a tree it has built: with nothing changed it runs neither the set-up nor CMake and
# starts the game at once; a changed source runs both again, once. Run on a copy of what
# ./play reads, with the set-up and CMake replaced by stand-ins that say when they run (the
# stand-in CMake "builds" a game that prints its arguments).
#   play_stamp_test.sh REPO
set -eu
repo="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$repo" && tar cf - CMakeLists.txt cmake src doc desktop packaging play scripts) |
    (cd "$work" && tar xf -)
log="$work/calls"
cat >"$work/scripts/setup" <<STUB
#!/bin/sh
echo "setup \$*" >>"$log"
STUB
mkdir "$work/shims"
cat >"$work/shims/cmake" <<STUB
#!/bin/sh
echo "cmake \$*" >>"$log"
case "\$*" in
    *--build*)
        printf '#!/bin/sh\necho "the game \$*"\n' >build/mudlex
        chmod +x build/mudlex
        : >build/mudlex-sdl.so ;;
esac
STUB
chmod +x "$work/scripts/setup" "$work/shims/cmake"
fail=0
# One run of ./play: what it printed must be the game's answer, and the calls what is given.
run() {
    want_calls="$1"
    : >"$log"
    out="$(cd "$work" && PATH="$work/shims:$PATH" ./play --version)"
    calls="$(cut -d' ' -f1,2 "$log" | tr '\n' ' ' | sed 's/ $//')"
    if [ "$out" != "the game --version" ]; then
        echo "FAIL: ./play printed '$out'"
        fail=1
    fi
    if [ "$calls" != "$want_calls" ]; then
        echo "FAIL: ./play ran '$calls', expected '$want_calls'"
        fail=1
    else
        echo "ok: ./play ran '${calls:-nothing}'"
    fi
}
run "setup play cmake -S cmake --build"   # the first time: everything
run ""                                    # nothing changed: nothing but the game
# The last build a while ago, a source edited since.
touch -d "@$(($(date +%s) - 60))" "$work/build/play.stamp"
touch "$work/src/game/game.cpp"
run "setup play cmake -S cmake --build"   # a source changed: the set-up and the build again
run ""                                    # and once only
exit $fail
