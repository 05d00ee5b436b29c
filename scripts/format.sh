#!/usr/bin/env bash
# Applies the project's C++ style to every tracked source file, or with --check lists the files that
# drift from it and fails. One clang-format version for everyone: Debian 12's clang-format-14.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$tool" ]]; then
  echo "format: clang-format-14 is not installed (run scripts/deps.sh)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # New files count before they are added, so a commit cannot slip one past the check.
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' 'server/*.cpp' 'server/*.h' 'bot/*.cpp' 'bot/*.h' \
    'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
else
  mapfile -t files < <(find src server bot tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
if [[ "${1:-}" == "--check" ]]; then
  drift=()
  for f in "${files[@]}"; do
    [[ -f "$f" ]] || continue
    "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
  done
  if [[ ${#drift[@]} -gt 0 ]]; then
    echo "format: ${#drift[@]} file(s) drift from .clang-format; run 'make format':" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  printf '%s\0' "${files[@]}" | xargs -0 -r "$tool" -i
fi
