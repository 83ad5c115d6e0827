#!/usr/bin/env bash
# The docs runner on two small pages (fixture/): a sound page passes; a broken one fails and
# names exactly the lines of its failing blocks, and the unclosed block at its end.
#   tests/docs/fixture_test.sh SOURCE_DIR BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$1 build=$2
[ "$src/build" -ef "$build" ] || { echo "the runner is tried in build/ only: not run"; exit 77; }
fail() {
    echo "FAILED: $1"
    echo "output:"
    sed 's/^/    /' <<<"$out"
    exit 1
}

out=$("$here/run_blocks.sh" "$src" "$build" "$here/fixture/sound.md" 2>&1)
status=$?
[ "$status" = 0 ] || fail "expected status 0 for fixture/sound.md, got $status"
grep -q '^3 block(s) run$' <<<"$out" || fail "expected '3 block(s) run' for fixture/sound.md"

out=$("$here/run_blocks.sh" "$src" "$build" "$here/fixture/broken.md" 2>&1)
status=$?
[ "$status" = 1 ] || fail "expected status 1 for fixture/broken.md, got $status"
for want in 'tests/docs/fixture/broken.md:10: the ```sh block failed with status 1' \
    'tests/docs/fixture/broken.md:19: the ```sh block failed with status 2' \
    'tests/docs/fixture/broken.md:23: a ```sh block that is never closed'; do
    grep -qF "$want" <<<"$out" || fail "expected the line: $want"
done
named=$(grep -c '^tests/docs/fixture/broken.md:' <<<"$out")
[ "$named" = 3 ] || fail "expected 3 lines naming broken.md (blocks 10, 19, 23), got $named"
grep -q 'NO_SUCH' <<<"$out" || fail "expected the failing block's output (pc98's message)"
echo "ok"
