#!/usr/bin/env bash
# Pictures of Corvane, Haldrin and Pessick at work, for the documentation:
# under Xvfb on a virtual device with DA levels set, each dialog is driven
# (boxes ticked, "Start" pressed) and grabbed while it shows the device's
# values, into docs/screenshots/<Program>-running.png. The idle dialogs
# with their About box come from scripts/screenshots.sh.
#
#   scripts/screenshots-acq.sh [-b <build dir>] [-o <output dir>]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/default"
out="$root/docs/screenshots"
while [[ $# -gt 0 ]]; do
  case "$1" in
    -b) build="$(cd "$2" && pwd)"; shift 2 ;;
    -o) mkdir -p "$2"; out="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: $0 [-b <build dir>] [-o <output dir>]" >&2; exit 2 ;;
  esac
done

command -v xvfb-run >/dev/null || { echo "screenshots-acq: xvfb-run is missing (Debian: xvfb, xauth)" >&2; exit 1; }
tool="$build/tests/programs_acq/acq_screenshots"
cmake --build "$build" --target acq_screenshots >/dev/null || { echo "screenshots-acq: cannot build acq_screenshots in $build" >&2; exit 1; }
mkdir -p "$out"
TAMRAK_SIMULATE=1 QT_QPA_PLATFORM=xcb \
  timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$tool" "$out"
