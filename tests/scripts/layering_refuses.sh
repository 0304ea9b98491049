#!/usr/bin/env bash
# The layering check refuses an include that crosses a floor: each case
# plants one line in a copy of the tree's sources and expects the check to
# fail naming it; the copy as it stands passes.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$source_dir/scripts/check-layering.sh" "$work/scripts/"
# The sources alone: the check reads the include lines of .h and .cpp files.
(cd "$source_dir" && find runtime host db model framework helpers accounts profile members search \
  showcase interaction site bench tests -path tests/browser -prune -o \
  \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null | tar --null -cf - -T -) | tar -C "$work" -xf -
"$work/scripts/check-layering.sh" >/dev/null || { echo "the tree as it stands is refused"; exit 1; }
cases=(
  'framework/planted.h:#include "host/serve/pages.h"'
  'helpers/planted.h:#include "host/serve/server.h"'
  'showcase/planted.h:#include "host/serve/config.h"'
  'host/planted.h:#include "host/serve/pages.h"'
  'host/serve/planted.h:#include "framework/zurva.h"'
  'search/planted.h:#include "members/member_card.h"'
  'framework/planted2.h:#include "db/internal.h"'
)
failed=0
for c in "${cases[@]}"; do
  file="${c%%:*}"
  line="${c#*:}"
  echo "$line" >"$work/$file"
  if out="$("$work/scripts/check-layering.sh" 2>&1)"; then
    echo "not refused: $file: $line"
    failed=1
  elif ! grep -qF "$file" <<<"$out"; then
    echo "refused without naming $file: $out"
    failed=1
  fi
  rm "$work/$file"
done
exit "$failed"
