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
echo "== tamrak --device 1 dio out 0xA5 (digital output n is wired to input n)"
"$tamrak" --device 1 dio out 0xA5
echo
# Each process has its own virtual devices, so the DA levels are set by the
# same run that acquires: DA channel k drives input k.
echo "== tamrak acquire --da 0=2.5 --da 1=7.5 --channels 0-3 --rate 10000 --samples 5"
echo "   (DA channels 0 and 1 are wired to inputs 0 and 1: 2.5 V and 7.5 V in their columns)"
"$tamrak" acquire --da 0=2.5 --da 1=7.5 --channels 0-3 --rate 10000 --samples 5
