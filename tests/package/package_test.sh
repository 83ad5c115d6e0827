#!/usr/bin/env bash
# The Debian package end to end: cpack makes it from the build, its file list and control
# fields are checked, lintian finds no error in it, then it is extracted into a scratch root
# (dpkg-deb -x) and the launcher is run from there, unprivileged, on fresh home folders:
# the first start installs and boots to the desktop (the same screen as the build's own
# installation), a later start boots the same installation, --fresh keeps the old drive
# aside, --upgrade installs the upgrade, a folder that is not an installation and a drive in
# use are refused with nothing changed. Finally the examples of the manual pages run as
# written, with the package's bin first on PATH and its /usr the extracted one.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
work=$(mktemp -d)
xvfb_pid=
window=
trap '[ -z "$window" ] || kill "$window" 2>/dev/null
      [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
      rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# expect WHAT EXPECTED ACTUAL
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}
die() {
    echo "FAILED: $*" >&2
    exit 1
}

# --- the package ---

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; die "cpack failed"; }
deb=$(ls "$work"/out/nalvo_*.deb 2>/dev/null)
[ -f "$deb" ] || die "cpack made no nalvo_*.deb: $(ls "$work/out")"

# The file list: the fixed places, then each file of the distributions where it belongs
# (programs of the machine under usr/lib/nalvo, the rest under usr/share/nalvo), and nothing
# else there.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||; /\/$/d' | sort >"$work/files"
for f in usr/bin/nalvo usr/bin/pc98 usr/bin/nalvo-icon usr/bin/nalvo-picture usr/bin/nalvo-font \
    usr/lib/nalvo/pc98 usr/lib/nalvo/pc98-window usr/lib/nalvo/COMMAND.COM \
    usr/lib/nalvo/drive/COMMAND.COM \
    usr/share/applications/nalvo.desktop usr/share/man/man1/pc98.1.gz \
    usr/share/man/man1/nalvo.1.gz usr/share/man/man1/nalvo-tools.1.gz \
    usr/share/man/man1/nalvo-icon.1.gz usr/share/man/man1/nalvo-picture.1.gz \
    usr/share/man/man1/nalvo-font.1.gz usr/share/doc/nalvo/copyright \
    usr/share/doc/nalvo/changelog.gz usr/share/lintian/overrides/nalvo; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
for size in 16 24 32 48 64 128 256; do
    grep -qx "usr/share/icons/hicolor/${size}x$size/apps/nalvo.png" "$work/files" ||
        fail "the package lacks the ${size}x$size icon"
done
outside=$(grep -v '^usr/' "$work/files")
expect "files outside usr/" "" "$outside"
for name in dist upgrade; do
    (cd "$build/$name" && find . -type f | sed 's|^\./||' | sort) | while read -r f; do
        if [ "$(head -c 4 "$build/$name/$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            echo "usr/lib/nalvo/$name/$f"
        else
            echo "usr/share/nalvo/$name/$f"
        fi
    done | sort >"$work/want-$name"
    grep -E "^usr/(lib|share)/nalvo/$name/" "$work/files" >"$work/got-$name"
    diff "$work/want-$name" "$work/got-$name" >"$work/diff-$name" ||
        fail "the $name files (expected < > got): $(cat "$work/diff-$name")"
done
[ "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/pc98" { print $8 }')" = ../lib/nalvo/pc98 ] ||
    fail "usr/bin/pc98 is not the relative link ../lib/nalvo/pc98"

# The control fields; Depends as dpkg-shlibdeps found them for pc98-window's SDL.
field() { dpkg-deb -f "$deb" "$1"; }
expect Package nalvo "$(field Package)"
expect Architecture "$(dpkg --print-architecture)" "$(field Architecture)"
expect Section otherosfs "$(field Section)"
case "$(field Version)" in [0-9]*.[0-9]*) ;; *) fail "Version '$(field Version)'" ;; esac
case "$(field Maintainer)" in *' <'*@*'>') ;; *) fail "Maintainer '$(field Maintainer)'" ;; esac
for lib in libc6 libsdl2-2.0-0; do
    case "$(field Depends)" in *"$lib "*) ;; *) fail "Depends '$(field Depends)' lacks $lib" ;; esac
done
[ -n "$(field Description)" ] || fail "no Description"

# Debian's own checks, on every package made (nalvo-dev too, when the build installs the kit:
# it goes with the same version of nalvo)
debs=("$work"/out/*.deb)
lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v '^W:\|^I:\|^N:\|not recommended' "$work/lintian.log")"
dev=$(ls "$work"/out/nalvo-dev_*.deb 2>/dev/null)
if [ -n "$dev" ]; then
    case "$(dpkg-deb -f "$dev" Depends)" in
        *"nalvo (= $(field Version))"*) ;;
        *) fail "nalvo-dev's Depends '$(dpkg-deb -f "$dev" Depends)' lacks nalvo (= $(field Version))" ;;
    esac
fi
expect "packages made" "$(printf '%s\n' "$deb" ${dev:+"$dev"} | sort)" "$(printf '%s\n' "${debs[@]}" | sort)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/nalvo.desktop >"$work/nalvo.desktop"
desktop-file-validate "$work/nalvo.desktop" >"$work/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/nalvo >"$work/nalvo.sh"
shellcheck -s sh "$work/nalvo.sh" >"$work/shellcheck.log" 2>&1 ||
    fail "shellcheck of the launcher: $(cat "$work/shellcheck.log")"

# --- the launcher, from the extracted package ---

root=$work/root
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"
# nothing installed names the build or the source tree
refs=$(grep -rlF -e "$build" -e "$source" "$root" 2>/dev/null)
expect "files naming the build or source tree" "" "$refs"

# launch NAME [ENV...] -- [ARGS...]: the launcher in a clean environment (no DISPLAY, HOME
# and TMPDIR in the work folder), with its output in $work/NAME.log; sets $status.
launch() {
    local name=$1
    shift
    local vars=()
    while [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    shift
    env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" "${vars[@]}" \
        "$root/usr/bin/nalvo" "$@" >"$work/$name.log" 2>&1 </dev/null
    status=$?
}
mkdir -p "$work/home" "$work/tmp"
drive=$work/home/.local/share/nalvo/drive_a

# The reference: the build's own installation booted with the launcher's tour.
cp -a "$build/drive_a" "$work/reference"
# The build's drive also has the kit's sample accessory and its desktop item, which a user's
# installation does not get: the reference goes without them.
sample_item() { printf -- '-MAp\r\nPROGRAM\\APNALVO.EXE\r\n'; }
ini=$work/reference/NALVO/NALVO.INI
n=$(sample_item | wc -c)
tail -c "$n" "$ini" | cmp -s - <(sample_item) || die "the build's profile does not end with the sample's item"
head -c "-$n" "$ini" >"$ini.new" && mv "$ini.new" "$ini"
rm "$work/reference/NALVO/PROGRAM/APNALVO.EXE"
printf 'idle 10\nshot %s\nkey HELP\nidle 50\nclick 60 374\nidle 50\n' "$work/reference.png" |
    "$build/pc98/pc98" run --headless --drive "A=$work/reference" --drive C=nodisk --input - \
        COMMAND.COM /C 'A:\NALVO\NALVOA.BAT' >/dev/null 2>&1 || die "the reference boot failed"
tree() { (cd "$1" && find . | sort); }

# first start, XDG_DATA_HOME empty: installs into ~/.local/share and boots to the desktop
launch first XDG_DATA_HOME= -- --headless --shot "$work/first.png"
expect "first start's status" 0 "$status"
grep -q "installing the system onto $drive" "$work/first.log" || fail "first start: $(cat "$work/first.log")"
expect "the installed drive (< reference, > installed)" "" \
    "$(diff <(tree "$work/reference") <(tree "$drive"))"
cmp -s "$work/reference.png" "$work/first.png" ||
    fail "the desktop after the first start differs from the build's (see $work/first.png)"
expect "work folders left in TMPDIR" "" "$(ls "$work/tmp")"

# a later start boots the same installation: what the user put there stays
echo "mine" >"$drive/NALVO/MINE.TXT"
launch second -- --headless --shot "$work/second.png"
expect "second start's status" 0 "$status"
grep -q installing "$work/second.log" && fail "the second start installed again"
expect "the user's file after the second start" mine "$(cat "$drive/NALVO/MINE.TXT" 2>&1)"
cmp -s "$work/reference.png" "$work/second.png" || fail "the desktop after the second start"
expect "drives kept aside after the second start" "" "$(ls -d "$drive".old-* 2>/dev/null)"

# an installation that fails (a package that lacks a file of the distribution) leaves the
# drive as it was, --fresh or not, and nothing beside it
cp -a "$root" "$work/broken"
rm "$work/broken/usr/lib/nalvo/dist/NALVO.EXE"
before=$(tree "$drive")
for args in "--fresh --headless" "--headless --drive $work/new"; do
    # shellcheck disable=SC2086
    env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" \
        "$work/broken/usr/bin/nalvo" $args >"$work/broken.log" 2>&1 </dev/null
    expect "status of nalvo $args when the installer fails" 1 "$?"
    grep -q "the installation failed" "$work/broken.log" || fail "nalvo $args: $(cat "$work/broken.log")"
done
expect "the drive after the failed --fresh" "$before" "$(tree "$drive")"
expect "beside the drive after the failed --fresh" "drive_a drive_a.lock" \
    "$(ls "$work/home/.local/share/nalvo" | tr '\n' ' ' | sed 's/ $//')"
[ -e "$work/new" ] && fail "a failed first start left $work/new"
rm -rf "$work/broken"

# --fresh: a new installation, the old drive kept aside whole; what a start stopped half-way
# left beside the drive is not taken into it
mkdir -p "$drive.nalvo-new" && echo "half" >"$drive.nalvo-new/HALF.TXT"
launch fresh -- --fresh --headless
expect "--fresh's status" 0 "$status"
aside=$(ls -d "$drive".old-* 2>/dev/null)
expect "the old drive kept aside" mine "$(cat "$aside/NALVO/MINE.TXT" 2>&1)"
[ -e "$drive/NALVO/MINE.TXT" ] && fail "--fresh kept the old files in the new drive"
[ -f "$drive/NALVO/NALVO.EXE" ] || fail "--fresh made no installation"
[ -e "$drive/HALF.TXT" ] || [ -e "$drive.nalvo-new" ] && fail "--fresh took in or left the half-made drive"

# --upgrade: the upgrade's files in the installation, the user's files with them, the
# drive before it kept aside
echo "mine" >"$drive/NALVO/MINE.TXT"
touch -d 2020-01-02 "$drive/NALVO/MINE.TXT"
launch upgrade -- --upgrade --headless
expect "--upgrade's status" 0 "$status"
for f in QUINTREL.COM SYSTEM/TOPA.EXE DOCUMENT/UPGRADE.DOC MINE.TXT; do
    [ -f "$drive/NALVO/$f" ] || fail "after --upgrade the installation lacks $f"
done
expect "the date of a user's file after --upgrade" 2020-01-02 \
    "$(date -r "$drive/NALVO/MINE.TXT" +%F)"
expect "drives kept aside after --upgrade" 2 "$(ls -d "$drive".old-* | wc -l)"

# where the drive is: XDG_DATA_HOME when it is an absolute path, else ~/.local/share
for c in "$work/xdg:$work/xdg/nalvo/drive_a" "relative/dir:$work/home2/.local/share/nalvo/drive_a"; do
    xdg=${c%%:*} want=${c#*:}
    launch xdg XDG_DATA_HOME="$xdg" HOME="$work/home2" -- --headless
    expect "status with XDG_DATA_HOME=$xdg" 0 "$status"
    [ -f "$want/NALVO/NALVO.EXE" ] || fail "XDG_DATA_HOME=$xdg: no installation in $want"
    [ -e "$work/home2/relative" ] && fail "XDG_DATA_HOME=$xdg: a relative folder was made"
done

# a folder that holds files but no installation is refused and left as it was
mkdir -p "$work/other" && echo "theirs" >"$work/other/THEIRS.TXT"
launch other -- --drive "$work/other" --headless
expect "status on a folder that is not an installation" 1 "$status"
expect "that folder after it" THEIRS.TXT "$(ls "$work/other")"

# bad usage
launch usage -- --no-such-option
expect "status of an unknown option" 2 "$status"

# A drive in use: a launcher boots it in a window (Xvfb), a second one and a fresh install
# on the same drive are refused at once, and change nothing.
command -v Xvfb >/dev/null || die "Xvfb is not installed"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
[ "$display" != : ] || die "Xvfb did not start"
busy="$work/busy drive"   # a folder name with a space in it
env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" DISPLAY="$display" \
    SDL_AUDIODRIVER=dummy "$root/usr/bin/nalvo" --drive "$busy" >"$work/window.log" 2>&1 &
window=$!
# the title program writes the drive map once the system boots (a minute at most, for a
# loaded machine)
for _ in $(seq 600); do [ -f "$busy/NALVO/NALVO.DSK" ] && break; sleep 0.1; done
[ -f "$busy/NALVO/NALVO.DSK" ] || fail "the windowed boot did not start: $(cat "$work/window.log")"
before=$(tree "$busy")
for args in "--headless" "--fresh --headless" "--upgrade --headless"; do
    # shellcheck disable=SC2086
    launch inuse -- --drive "$busy" $args
    expect "status of nalvo $args on a drive in use" 3 "$status"
    grep -q "the drive is in use" "$work/inuse.log" || fail "nalvo $args: $(cat "$work/inuse.log")"
done
expect "the drive in use after the refused starts" "$before" "$(tree "$busy")"
expect "drives kept aside of the drive in use" "" "$(ls -d "$busy".old-* 2>/dev/null)"
kill -TERM "$window"
wait "$window"
expect "the windowed boot's status after SIGTERM" 143 "$?"
window=
launch after -- --drive "$busy" --headless
expect "status once the drive is free again" 0 "$status"

# the examples of the manual pages, as written there, with the package's bin first on PATH
# and its /usr the extracted one
for page in nalvo pc98 nalvo-tools; do
    awk '/^<!-- example -->$/ { getline; if ($0 ~ /^```/) { on = 1; next } }
         on && /^```$/ { on = 0; print ""; next } on' "$source/docs/$page.1.md" |
        sed "s| /usr/| $root/usr/|g" >"$work/$page.sh"
    [ -s "$work/$page.sh" ] || fail "docs/$page.1.md has no examples"
    mkdir -p "$work/$page-home"
    (cd "$work/$page-home" && env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$work/$page-home" \
        TMPDIR="$work/tmp" bash -e "$work/$page.sh") >"$work/$page.log" 2>&1 ||
        fail "the examples of $page(1): $(tail -n 20 "$work/$page.log")"
done
[ -f "$work/nalvo-home/desktop.png" ] || fail "the example of nalvo(1) saved no desktop.png"
grep -q '^exit=0 result=' "$work/pc98.log" || fail "the example of pc98(1): $(cat "$work/pc98.log")"
for f in icons computer wallpaper font; do
    [ -s "$work/nalvo-tools-home/$f.png" ] || fail "the examples of nalvo-tools(1) made no $f.png"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "the package and its launcher: all checks passed"
