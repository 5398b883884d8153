#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on two virtual devices:
# no hardware and no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
tamrak=build/default/tools/cli/tamrak
export TAMRAK_SIMULATE=2
echo
echo "== tamrak list (TAMRAK_SIMULATE=2: two virtual devices)"
"$tamrak" list
echo
echo "== tamrak --device 1 da 0 5.0"
"$tamrak" --device 1 da 0 5.0
if "$tamrak" --help | grep -q '^  acquire'; then
  echo
  echo "== tamrak acquire --rate 10000 --channels 0-3 --samples 5 (DA channel 0 wired to input 0)"
  "$tamrak" acquire --rate 10000 --channels 0-3 --samples 5
fi
