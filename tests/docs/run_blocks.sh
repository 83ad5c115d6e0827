#!/usr/bin/env bash
# Runs the commands of Markdown files as a reader would type them: every block fenced with
# ```sh, each as one bash script with `set -e`. Blocks of any other kind (```text, plain ```)
# are not run. Exits 1 when a block fails, naming the file and the line of the block.
#
#   tests/docs/run_blocks.sh SOURCE_DIR BUILD_DIR FILE.md...
#
# Each block runs in the source tree's root, where build/ must be BUILD_DIR (the build the
# commands are tested with; in a build elsewhere, e.g. build-asan/, the pages are not run and
# the exit status is 77, a skip). BUILD_DIR/bin (the front end and the tools) comes first on
# PATH; HOME and TMPDIR are a fresh empty folder for each block; there is no display (DISPLAY,
# WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset), so a command that would open a window must
# say --headless (scripts/run without a display takes its scripted tour). A block that runs
# longer than PC98_DOCS_TIMEOUT seconds (default 600) fails.
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 SOURCE_DIR BUILD_DIR FILE.md..." >&2
    exit 2
fi
src=$(cd "$1" && pwd) || exit 2
build=$(cd "$2" && pwd) || exit 2
shift 2
timeout_s=${PC98_DOCS_TIMEOUT:-600}

if [ ! "$src/build" -ef "$build" ]; then
    echo "the pages' commands use build/, and this build is $build: not run"
    exit 77
fi
work=$(mktemp -d) || exit 2
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/blocks"

# The name a file is reported by: its path below the source tree when it is in it.
shown_name() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    case "$path" in "$src"/*) echo "${path#"$src"/}" ;; *) echo "$1" ;; esac
}

failed=0 ran=0
for md in "$@"; do
    name=$(shown_name "$md")
    if [ ! -r "$md" ]; then
        echo "$name: cannot be read"
        failed=1
        continue
    fi
    rm -rf "$work/blocks" && mkdir "$work/blocks"
    # One script a block (blocks/N.sh, its line in blocks/N.line), its indentation (a block
    # in a list item) taken off. A fence inside another kind of block opens nothing.
    awk -v out="$work/blocks" '
        function fence_indent(s) { match(s, /^[ \t]*/); return RLENGTH }
        state == 0 && /^[ \t]*```sh[ \t]*$/ {
            state = 1; n++; indent = fence_indent($0); script = out "/" n ".sh"
            print NR > (out "/" n ".line"); close(out "/" n ".line")
            print "set -e" > script
            next
        }
        state == 0 && /^[ \t]*```/ { state = 2; next }
        state == 2 && /^[ \t]*```[ \t]*$/ { state = 0; next }
        state == 1 && /^[ \t]*```[ \t]*$/ { state = 0; close(script); next }
        state == 1 {
            line = $0
            if (substr(line, 1, indent) ~ /^[ \t]*$/) line = substr(line, indent + 1)
            print line > script
        }
        END { if (state == 1) print n > (out "/unclosed") }
    ' "$md"
    count=$(ls "$work/blocks" | grep -c '\.sh$')
    if [ -e "$work/blocks/unclosed" ]; then   # reported, not run; the blocks before it are
        count=$(($(cat "$work/blocks/unclosed") - 1))
        echo "$name:$(cat "$work/blocks/$((count + 1)).line"): a \`\`\`sh block that is never closed"
        failed=1
    fi
    for ((n = 1; n <= count; n++)); do
        script=$work/blocks/$n.sh
        line=$(cat "$work/blocks/$n.line")
        home=$work/home-$n
        mkdir -p "$home/tmp"
        ran=$((ran + 1))
        (
            cd "$src" &&
                unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER XAUTHORITY &&
                HOME=$home TMPDIR=$home/tmp PATH="$build/bin:$PATH" \
                    timeout "$timeout_s" bash "$script"
        ) >"$work/log" 2>&1 </dev/null
        status=$?
        chmod -R u+w "$home" 2>/dev/null
        rm -rf "$home"
        if [ "$status" != 0 ]; then
            failed=1
            what="failed with status $status"
            [ "$status" = 124 ] && what="ran longer than $timeout_s s"
            echo "$name:$line: the \`\`\`sh block $what; its last output:"
            tail -n 40 "$work/log" | sed 's/^/    /'
        fi
    done
done
echo "$ran block(s) run"
exit $failed
