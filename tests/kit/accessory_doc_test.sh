#!/bin/bash
# The commands of the accessory guide (docs/accessory.md) run as the docs' convention says:
# each ```sh block as one bash script with set -e, from the source tree's root, with the
# built tree in build/ (build/bin, then the front end's folder, first on PATH), HOME and
# TMPDIR a fresh folder, no DISPLAY.
#
#   accessory_doc_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
doc=$src/docs/accessory.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
failed=0
while IFS= read -r -d '' block; do
    n=$((n + 1))
    home=$work/home$n
    mkdir -p "$home"
    printf '%s' "$block" >"$work/block$n.sh"
    if ! (cd "$src" && env -u DISPLAY HOME="$home" TMPDIR="$home" \
        PATH="$build/bin:$build/pc98:$PATH" bash -e "$work/block$n.sh" >"$work/out$n" 2>&1); then
        echo "FAIL: block $n of $doc:" >&2
        cat "$work/block$n.sh" >&2
        echo "--- its output:" >&2
        cat "$work/out$n" >&2
        failed=1
    fi
done < <(awk '/^```sh$/ { inblock = 1; text = ""; next }
              /^```$/ && inblock { inblock = 0; printf "%s%c", text, 0; next }
              inblock { text = text $0 "\n" }' "$doc")
[ "$n" -gt 0 ] || { echo "FAIL: no sh block in $doc" >&2; exit 1; }
[ "$failed" = 0 ] || exit 1
echo "ok: $n blocks of $doc"
