#!/usr/bin/env bash
# check.sh [checkout]: checks the rules of CONTRIBUTING.md that a script can
# check, before anything is built. Prints each break as file[:line]: rule and
# exits 1 when there is any, 0 otherwise.
#
# - The layout of every C++ file is what clang-format makes of it
#   (.clang-format), includes sorted within their blocks.
# - Includes run the ways CONTRIBUTING states (scripts/check-includes.sh).
# - Headers start with a `//` file comment and have `#pragma once`.
# - Public headers include none of <sstream>, <locale>, <regex>; a class
#   template whose members need one is named in heavyAllowed.
# - `const char*`, never `char const*`.
# - Test stems are unique in a library.
# - Every library folder is in the list of libs/CMakeLists.txt and has its
#   row in the README's layout table; every header of testsupport/koTest/ is
#   named in CONTRIBUTING.md.
# - Tests that link the GL or Qt harness carry the label gl or qt.
set -uo pipefail
top="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$top" || exit 2
clangFormat="${CLANG_FORMAT:-clang-format-14}"
command -v "$clangFormat" >/dev/null || clangFormat=clang-format

failed=0
fail() {
    echo "$1: $2"
    failed=1
}

# The C++ files of the tree: those git tracks, or in a tree without git every
# one outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' sources < <(git ls-files -z -- '*.h' '*.cpp')
else
    mapfile -d '' sources < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
        -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0' | sort -z)
fi

# Layout: clang-format names each file it would change.
while IFS= read -r file; do
    fail "$file" "layout differs from clang-format's (run clang-format -i)"
done < <(printf '%s\0' "${sources[@]}" | xargs -0 -n 64 -P 4 "$clangFormat" --dry-run --Werror 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)

bash scripts/check-includes.sh "$top" || failed=1

for file in "${sources[@]}"; do
    case "$file" in *.h) ;; *) continue ;; esac
    head -n 1 "$file" | grep -q '^//' || fail "$file" "a header starts with a // file comment"
    grep -q '^#pragma once' "$file" || fail "$file" "a header has #pragma once"
done

# The text formats of the player's combo boxes are a stream member of the
# template.
heavyAllowed=" libs/koMath3dGUI/include/koMath3dGUI/ComboBoxT.h "
while IFS= read -r hit; do
    file="${hit%%:*}"
    case "$heavyAllowed" in *" $file "*) continue ;; esac
    fail "${hit%:*}" "public headers leave <sstream>, <locale> and <regex> to the sources"
done < <(printf '%s\0' "${sources[@]}" | grep -zE '^(libs|apps)/[^/]+/include/' |
    xargs -0 -r grep -HnE '^#include <(sstream|locale|regex)>')

while IFS= read -r hit; do
    fail "${hit%%:*}:$(echo "$hit" | cut -d: -f2)" "const char*, not char const*"
done < <(printf '%s\0' "${sources[@]}" | xargs -0 -r grep -HnE '\bchar const\s*\*')

while IFS= read -r dup; do
    fail "$dup" "test stems are unique in a library"
done < <(for dir in libs/*/tests apps/*/tests plugins/*/tests tools/*/tests; do
    [ -d "$dir" ] || continue
    printf '%s\n' "${sources[@]}" | grep "^$dir/.*_test\.cpp$" | xargs -r -n 1 basename | sort | uniq -d |
        sed "s|^|$dir: |"
done)

# A library folder missing from the list is silently not built.
for dir in libs/*/; do
    lib="$(basename "$dir")"
    [ -f "libs/$lib/CMakeLists.txt" ] || continue
    grep -v '^ *#' libs/CMakeLists.txt | grep -qw -- "$lib" ||
        fail "libs/$lib" "a library is added to the list in libs/CMakeLists.txt"
    grep -qF -- "| \`libs/$lib\` |" README.md ||
        fail "libs/$lib" "a library is named in the layout table of README.md"
done
# The labels select the tests of a harness (ctest -L gl): a test program that
# links koTestGL carries gl, one that links koTestQt qt.
while read -r file harness label; do
    fail "$file" "tests that link $harness carry the label $label (TEST_LABELS of ko_add_library, LABELS of ko_add_tests)"
done < <(find libs apps plugins tools -name CMakeLists.txt | sort | while IFS= read -r file; do
    perl -e '
        my $text = join "", grep { !/^\s*#/ } <>;
        while ($text =~ /\bko_add_(?:library|tests)\s*\(([^)]*)\)/g) {
            my ($key, %in) = ("");
            for my $w (split " ", $1) {
                if ($w =~ /^(?:TEST_)?(LINKS|LABELS)$/) { $key = $1; next; }
                if ($w =~ /^[A-Z_]+$/) { $key = ""; next; }
                $in{$key}{$w} = 1;
            }
            print "koTestGL gl\n" if $in{LINKS}{koTestGL} && !$in{LABELS}{gl};
            print "koTestQt qt\n" if $in{LINKS}{koTestQt} && !$in{LABELS}{qt};
        }' "$file" | sed "s|^|$file |"
done)
for header in testsupport/koTest/*.h; do
    grep -qF -- "\`$(basename "$header")\`" CONTRIBUTING.md ||
        fail "$header" "a test support header is named in the layout table of CONTRIBUTING.md"
done

exit "$failed"
