#!/bin/bash
# Checks the unwind tables of every program and library in a folder: no
# entry of the lookup table (.eh_frame_hdr) may name an unwind entry of no
# length. Such an entry stands at the address of the next function, and the
# unwinder, finding it there, finds no frame for that function: a throw
# through it ends the program. Some linkers list them (lld 14 does for the
# empty cold parts of GCC's functions).
# usage: check.sh READELF FOLDER   (READELF: llvm-readelf, for its --unwind)
set -euo pipefail
readelf=$1
folder=$2
status=0
checked=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
  checked=$((checked + 1))
  # The table's entries name their unwind entries by address; the entries
  # themselves follow with their lengths.
  found=$("$readelf" --unwind "$file" 2>/dev/null | awk '
    /^EHFrameHeader/ { inTable = 1; next }
    inTable && /^}/ { inTable = 0; next }
    inTable && /initial_location:/ { at = $2; next }
    inTable && /address:/ { named[$2] = at; next }
    /\] FDE / { entry = substr($1, 2, length($1) - 2); next }
    /address_range: 0x0 / { empty[entry] = 1 }
    END { for (a in named) if (a in empty) printf " %s", named[a] }')
  if [ -n "$found" ]; then
    echo "$file: its lookup table names unwind entries of no length at$found"
    status=1
  fi
done < <(find "$folder" -maxdepth 2 -type f \( -name '*.so' -o -perm -u+x \) -print0)
echo "checked $checked programs and libraries"
exit $status
