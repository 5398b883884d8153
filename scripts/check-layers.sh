#!/usr/bin/env bash
# Fails on any include that runs upwards through the library's layers
# (docs/architecture.md), and on any include of the library from the device
# model. The layers, top to bottom:
#   exports  core  decode  ring  transport  base
# A file under library/src/<layer>/ may include its own layer's files, the
# layers below it, tamrak.h (the C interface's constants and types) and the
# device model's headers (tamrak/model/...). device-model/ includes only its
# own headers.
#
#   scripts/check-layers.sh [ROOT]     checks the tree at ROOT (default: this one)
#   scripts/check-layers.sh --self-test  checks that a planted upward include is caught
set -uo pipefail

layers=(exports core decode ring transport base)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

check() {
  local root=$1 bad=0 file layer rank line target first trank
  while IFS= read -r -d '' file; do
    layer=${file#"$root"/library/src/}
    layer=${layer%%/*}
    rank=$(rank_of "$layer")
    if [[ $rank -lt 0 ]]; then
      echo "check-layers: $file: folder '$layer' is in no layer" >&2
      bad=1
      continue
    fi
    while IFS= read -r line; do
      target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$line")
      [[ -z $target ]] && continue
      first=${target%%/*}
      [[ $target == "$first" ]] && continue  # a file beside it, or tamrak.h
      [[ $first == tamrak ]] && continue     # tamrak/model/...: the device model
      trank=$(rank_of "$first")
      if [[ $trank -lt 0 ]]; then
        echo "check-layers: $file includes \"$target\", which is in no layer" >&2
        bad=1
      elif [[ $trank -lt $rank ]]; then
        echo "check-layers: $file ($layer) includes \"$target\" ($first, a higher layer)" >&2
        bad=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done < <(find "$root/library/src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$line")
      [[ -z $target || $target == tamrak/model/* ]] && continue
      [[ $target != */* && -e "$(dirname "$file")/$target" ]] && continue
      echo "check-layers: $file (device model) includes \"$target\"" >&2
      bad=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done < <(find "$root/device-model" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
  return $bad
}

if [[ ${1:-} == --self-test ]]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/library/src/core" "$tmp/library/src/decode" "$tmp/device-model/src"
  printf '#include "decode/decoder.h"\n#include "tamrak.h"\n' >"$tmp/library/src/core/device.h"
  printf '#include "tamrak/model/device_facts.h"\n' >"$tmp/library/src/decode/decoder.h"
  printf '#include "tamrak/model/device_facts.h"\n' >"$tmp/device-model/src/model.cpp"
  check "$tmp" 2>/dev/null || { echo "check-layers: self-test: a clean tree failed" >&2; exit 1; }
  printf '#include "core/device.h"\n' >>"$tmp/library/src/decode/decoder.h"
  if check "$tmp" 2>/dev/null; then echo "check-layers: self-test: decode -> core was not caught" >&2; exit 1; fi
  sed -i '$d' "$tmp/library/src/decode/decoder.h"
  printf '#include "core/device.h"\n' >>"$tmp/device-model/src/model.cpp"
  if check "$tmp" 2>/dev/null; then echo "check-layers: self-test: device model -> library was not caught" >&2; exit 1; fi
  echo "check-layers: self-test passed"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if check "$root"; then
  echo "check-layers: every include runs downwards"
else
  exit 1
fi
