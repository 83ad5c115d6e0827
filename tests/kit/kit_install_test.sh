#!/bin/bash
# The kit for others as a person outside our tree gets it: the component "dev" installed into
# a fresh prefix, the prefix moved elsewhere, and then, with nothing of our source or build
# tree named anywhere:
#   - every installed header is the tree's own and compiles on its own;
#   - each example (the sample APNALVO and the Backdrop Painter BDPAINT) is copied out of the
#     prefix and built there with CMake (find_package(NalvoKit), nalvo_accessory) and with its
#     makefile (the pkg-config file nalvo-kit);
#   - no file of those builds names our trees (the compiler's dependency lists name every
#     header it read, the link lines every library);
#   - each program carries the program note and the accessory note (readelf), and the sample
#     runs on the machine as the shell starts it.
#
#   kit_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --component dev --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
kit=$work/moved
pc=$(find "$kit" -name nalvo-kit.pc)
[ -n "$pc" ] || fail "no nalvo-kit.pc under the prefix"
[ -n "$(find "$kit" -name NalvoKitConfig.cmake)" ] || fail "no NalvoKitConfig.cmake under the prefix"

# Nothing installed names the trees it came from.
if grep -rlI -e "$src" -e "$build" "$kit"; then fail "installed files name our trees"; fi

# The headers: the tree's own, each compiling alone.
includes=$kit/include/nalvo-kit
count=0
while IFS= read -r h; do
    rel=${h#"$includes"/}
    cmp -s "$h" "$src/$rel" || fail "installed $rel differs from the tree's"
    echo "#include \"$rel\"" | c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$includes" \
        -x c++ - || fail "$rel does not compile on its own"
    count=$((count + 1))
done < <(find "$includes" -name '*.h')
for h in kit/kit.h kit/shell.h kit/backup.h machine/platform.h install/install.h; do
    [ -f "$includes/$h" ] || fail "$h is not installed"
done

# The examples, out of the prefix, with CMake and with make; a clean environment each.
clean_env=(env -i "PATH=/usr/bin:/bin" "HOME=$work" "TMPDIR=$work")
for example in APNALVO:MAKEFILE.REF BDPAINT:MAKEFILE; do
    name=${example%%:*}
    makefile=${example#*:}
    for way in cmake make; do
        dir=$work/$way-$name
        cp -r "$kit/share/nalvo-kit/examples/$name" "$dir"
        if [ $way = cmake ]; then
            (cd "$dir" && "${clean_env[@]}" cmake -S . -B build -DCMAKE_PREFIX_PATH="$kit" \
                -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
                "${clean_env[@]}" cmake --build build >/dev/null) ||
                fail "$name does not build with CMake"
            program=$dir/build/$name.EXE
        else
            (cd "$dir" && "${clean_env[@]}" PKG_CONFIG_PATH="$(dirname "$pc")" \
                make -f "$makefile" CXXFLAGS="-O2 -Wall -Wextra -Werror -MD" >/dev/null) ||
                fail "$name does not build with $makefile"
            program=$dir/$name.EXE
        fi
        [ -x "$program" ] || fail "$way made no $program"
        if grep -rlI -e "$src" -e "$build" "$dir"; then fail "the $way build of $name names our trees"; fi
        notes=$(readelf -n "$program")
        grep -q 'PC98DOS.*0x00009801' <<<"$notes" || fail "$way $name has no program note"
        grep -q 'PC98DOS.*0x00009802' <<<"$notes" || fail "$way $name has no accessory note"
    done
done

# The sample built with make runs as the shell starts it and leaves result 0 after a click.
drive=$work/a
cp -r "$build/drive_a" "$drive"
cp "$work/make-APNALVO/APNALVO.EXE" "$drive/NALVO/PROGRAM/APNALVO.EXE"
printf 'idle 5\nclick 300 200\n' >"$work/click.script"
report=$("$build/pc98/pc98" run --headless --report --drive "A=$drive" --cd 'A:\NALVO' --slot 4 \
    --input "$work/click.script" 'PROGRAM\APNALVO.EXE' NALVO.INI | grep '^exit=')
[ "${report%% payload*}" = "exit=0 result=0" ] || fail "the sample's run: expected exit=0 result=0, got $report"
echo "ok: $count headers, 2 examples built both ways from $kit"
