#!/usr/bin/env bash
# The format suite: every tracked C and C++ source as .clang-format says.
# requires: clang-format
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp' | grep -v '^fuzz/corpus/')
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=$((bad + 1))
  fi
done
echo "format: $(( ${#files[@]} - bad )) passed, $bad failed"
((bad == 0))
