#!/usr/bin/env bash
# make-seeds.sh [BUILD]: records the fuzz seeds that come from the recorder:
# short traces of the sample cell and of two cells of the compile seeds into
# fuzz/seeds/tracefile/recorded-*.tesu.trace, and the distinct annotation
# files that the recorder writes beside them into fuzz/seeds/annotation/. BUILD (default
# build) is a normal build folder with bin/koTesuRecord and the sample cell
# it made. The recordings do not depend on where the cells lie: the seeds
# change only with the formats and the cells. koTesuRecordLib_FuzzSeeds_test
# checks that every recorded seed still reads and decodes whole.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
record="$build/bin/koTesuRecord"
sample="$build/tools/koTesuRecord/sample/sample-cell.tesu"
for needed in "$record" "$sample"; do
    if [ ! -e "$needed" ]; then
        echo "make-seeds.sh: $needed is missing (build the tree first)" >&2
        exit 2
    fi
done
tmp="$(mktemp -d "${TMPDIR:-/tmp}/make-seeds.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
traces="$top/fuzz/seeds/tracefile"
annotations="$top/fuzz/seeds/annotation"
mkdir -p "$traces" "$annotations"
rm -f "$traces"/recorded-*.tesu.trace "$annotations"/recorded-*.tesu.trace.a

# record NAME CELL SECONDS...: one track per SECONDS, steps of 20 ms.
record() {
    local name="$1" cell="$2"
    shift 2
    if ! "$record" "$cell" "$tmp/$name" "$@" >"$tmp/log" 2>&1; then
        cat "$tmp/log" >&2
        exit 1
    fi
    cp "$tmp/$name.tesu.trace" "$traces/recorded-$name.tesu.trace"
    # Annotation files of as many tracks are alike: one of each.
    local same
    for same in "$annotations"/recorded-*.tesu.trace.a; do
        if [ -e "$same" ] && cmp -s "$same" "$tmp/$name.tesu.trace.a"; then return; fi
    done
    cp "$tmp/$name.tesu.trace.a" "$annotations/recorded-$name.tesu.trace.a"
}

record sample-one-track "$sample" 0.04
record sample-two-tracks "$sample" 0.1 0.06
record compile-two-tracks "$top/fuzz/seeds/compile/compileCell.tesu" 0.1 0.04
record conveyor-two-tracks "$top/fuzz/seeds/compile/conveyorCell.tesu" 0.2 0.1
