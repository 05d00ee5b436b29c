#!/usr/bin/env bash
# Prints each pair of core folders of src/ that include each other (widgets in ui/ subfolders and the Qt
# platform code are left out: they compose the layers below them). Exits 1 when a pair names
# conference/ or room/, whose include direction the layering depends on.
set -euo pipefail
cd "$(dirname "$0")/../src"
edges=$(for d in */; do
  d=${d%/}
  grep -rhoE '^#include "[a-z]+/' "$d" --include=*.h --include=*.cpp --exclude-dir=ui --exclude-dir=qt 2>/dev/null |
    sed -E 's|#include "([a-z]+)/|\1|' | grep -vx "$d" | sed "s|^|$d |" || true
done | sort -u)
status=0
while read -r a b; do
  [[ -z "$a" || "$a" > "$b" ]] && continue
  if grep -qx "$b $a" <<<"$edges"; then
    echo "$a <-> $b"
    [[ "$a $b" =~ (^|[[:space:]])(conference|room)($|[[:space:]]) ]] && status=1
  fi
done <<<"$edges"
exit $status
