#!/usr/bin/env bash
# check-includes.sh [checkout]: checks the include rules of koTesuSim that
# CONTRIBUTING.md states ("koTesuSim: one directory per subsystem"). Prints
# each include that breaks one, as file:line: rule, and exits 1 when there is
# any, 0 otherwise.
#
# - A private header of a subsystem (src/<subsystem>/...) is included only by
#   that subsystem's sources and tests; what several subsystems share lives
#   in src/internal/, which any source, test or benchmark of the library may
#   include.
# - A private header is spelt as its path below src/ ("project/Modify.h",
#   "internal/NodeImages.h"), never relative to the including file.
# - No source or header of core/ or expr/ includes a header of flow/ or
#   kinematics/.
#
# and those of koTesuKest ("koTesuKest: areas in layers"):
#
# - A public header includes headers of its own area and of the areas listed
#   before it (model, geometry, kinematics, automation, edit, io).
# - No source or header of an area before edit/ includes edit/ or io/, and
#   edit/ includes no io/.
set -uo pipefail
top="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
lib="libs/koTesuSim"
cd "$top" || exit 2

failed=0
fail() {
    echo "$1: $2"
    failed=1
}

# The subsystem of a file of the library: the directory below src/, tests/ or
# include/koTesuSim/; "" for a file at the top of src/ or elsewhere.
subsystemOf() {
    local rest
    case "$1" in
        "$lib"/src/*/*) rest="${1#"$lib"/src/}" ;;
        "$lib"/tests/*/*) rest="${1#"$lib"/tests/}" ;;
        "$lib"/include/koTesuSim/*/*) rest="${1#"$lib"/include/koTesuSim/}" ;;
        *) echo ""; return ;;
    esac
    echo "${rest%%/*}"
}

# Every quoted include of the library and of the programs whose include path
# has the library's src/ or tests/.
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    text="${rest#*:}"
    inc="${text#*\"}"
    inc="${inc%%\"*}"
    dir="$(dirname "$file")"
    # Resolved as the compiler does: beside the file first, then on the
    # include path (src/, then tests/).
    if [ -f "$dir/$inc" ]; then
        resolved="$(realpath -m --relative-to="$top" "$dir/$inc")"
    elif [ -f "$lib/src/$inc" ]; then
        resolved="$lib/src/$inc"
    else
        continue
    fi
    case "$resolved" in
        "$lib"/src/*) ;;
        *) continue ;;
    esac
    below="${resolved#"$lib"/src/}"
    if [ "$inc" != "$below" ]; then
        fail "$file:$line" "private header spelt \"$inc\", not as its path below src/ (\"$below\")"
    fi
    owner="${below%%/*}"
    [ "$owner" = "$below" ] && owner=""
    [ "$owner" = "internal" ] && continue
    if [ -z "$owner" ] || [ "$(subsystemOf "$file")" != "$owner" ]; then
        fail "$file:$line" "\"$below\" is private to $owner/; a header that several subsystems use goes into src/internal/"
    fi
done < <(grep -rHn --include='*.h' --include='*.cpp' '^#include "' "$lib" bench/koTesuSim bench/koTesuSimVCD fuzz)

# The expression core lies below the node classes.
while IFS= read -r hit; do
    fail "$hit" "core/ and expr/ include no header of flow/ or kinematics/"
done < <(grep -rHnE '^#include [<"](koTesuSim/)?(flow|kinematics)/' \
    "$lib"/src/core "$lib"/src/expr "$lib"/include/koTesuSim/core "$lib"/include/koTesuSim/expr | cut -d: -f1,2)

# The areas of koTesuKest, from the bottom up.
kestAreas=(model geometry kinematics automation edit io)
kestRank() {
    local i
    for i in "${!kestAreas[@]}"; do
        [ "${kestAreas[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}
kest="libs/koTesuKest"
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    text="${rest#*:}"
    case "$file" in
        "$kest"/include/koTesuKest/*/*) area="${file#"$kest"/include/koTesuKest/}"; header=1 ;;
        "$kest"/src/*/*) area="${file#"$kest"/src/}"; header=0 ;;
        *) continue ;;
    esac
    area="${area%%/*}"
    inc="${text#*[<\"]}"
    inc="${inc#koTesuKest/}"
    incArea="${inc%%/*}"
    from="$(kestRank "$area")"
    to="$(kestRank "$incArea")"
    [ "$from" -lt 0 ] || [ "$to" -lt 0 ] && continue
    if [ "$header" = 1 ] && [ "$to" -gt "$from" ]; then
        fail "$file:$line" "a header of $area/ includes no header of $incArea/, an area listed after it"
    elif [ "$from" -lt 4 ] && [ "$to" -ge 4 ]; then
        fail "$file:$line" "$area/ includes neither edit/ nor io/"
    elif [ "$area" = edit ] && [ "$incArea" = io ]; then
        fail "$file:$line" "edit/ includes no io/"
    fi
done < <(grep -rHnE '^#include [<"](koTesuKest/)?[a-z]+/' "$kest/include" "$kest/src")

exit "$failed"
