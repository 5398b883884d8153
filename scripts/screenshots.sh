#!/usr/bin/env bash
# Screenshots of the programs for the documentation: each program runs under
# Xvfb on two virtual devices, opens its About box, writes its main dialog
# and the About box side by side to docs/screenshots/<Program>.png and ends.
# Corvane, Haldrin and Pessick are also shown at work: a helper drives them
# on a virtual device with DA levels set (boxes ticked, "Start" pressed) and
# writes docs/screenshots/<Program>-running.png. TamrakScope (name it as
# TamrakScope) plots the sine and ramp inputs and a DA level for two seconds
# and writes docs/screenshots/scope.png.
#
# With -w <Windows build dir> (build/windows-x64, say) the Windows programs
# of that build run under Wine instead, in a prefix of their own
# (build/wineprefix-screenshots), and write <Program>-windows.png.
#
#   scripts/screenshots.sh [-b <build dir>] [-w <Windows build dir>] [-o <output dir>] [Program ...]
#
# Without program names: all five. The build dir defaults to build/default
# (the default preset's), the output dir to docs/screenshots.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${1:-}" == "--windows-on-display" ]]; then
  shift
  "$root/tests/wine_programs/wine_prefix.sh"
  status=0
  for program in "$@"; do
    [[ $program == TamrakScope ]] && continue
    bmp="$TAMRAK_SHOTS_OUT/$program-windows.bmp"
    png="$TAMRAK_SHOTS_OUT/$program-windows.png"
    rm -f "$bmp" "$png"
    (cd "$TAMRAK_SHOTS_WINDOWS/bin" && TAMRAK_SIMULATE=2 TAMRAK_SCREENSHOT="Z:$bmp" timeout 60 wine "$program.exe") || true
    if [[ -s "$bmp" ]] && python3 "$root/tests/wine_programs/bmp_to_png.py" "$bmp" "$png"; then
      echo "screenshots: wrote $png"
    else
      echo "screenshots: $program.exe wrote no picture" >&2
      status=1
    fi
    rm -f "$bmp"
  done
  wineserver -w
  exit $status
fi
build="$root/build/default"
out="$root/docs/screenshots"
while [[ $# -gt 0 ]]; do
  case "$1" in
    -b) build="$(cd "$2" && pwd)"; shift 2 ;;
    -w) windows="$(cd "$2" && pwd)"; shift 2 ;;
    -o) mkdir -p "$2"; out="$(cd "$2" && pwd)"; shift 2 ;;
    *) break ;;
  esac
done
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
  programs=(Ostrel Wendral Corvane Haldrin Pessick TamrakScope)
fi

command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (Debian: xvfb, xauth)" >&2; exit 1; }
mkdir -p "$out"

if [[ -n "${windows:-}" ]]; then
  # Each program writes the About box and its main dialog side by side as
  # the frame does (a BMP), made a PNG here; this script runs itself again
  # under xvfb-run for it.
  export WINEPREFIX="$root/build/wineprefix-screenshots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export TAMRAK_SHOTS_WINDOWS="$windows" TAMRAK_SHOTS_OUT="$out"
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash "$root/scripts/screenshots.sh" --windows-on-display \
    "${programs[@]}"
  exit $?
fi

status=0
for program in "${programs[@]}"; do
  [[ $program == TamrakScope ]] && continue
  binary="$build/programs/$program/$program"
  if [[ ! -x "$binary" ]]; then
    echo "screenshots: $binary not built" >&2
    status=1
    continue
  fi
  rm -f "$out/$program.png"
  # xcb, not offscreen: the picture is what an X display shows.
  TAMRAK_SIMULATE=2 TAMRAK_SCREENSHOT="$out/$program.png" QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$binary" || true
  if [[ -s "$out/$program.png" ]]; then
    echo "screenshots: wrote $out/$program.png"
  else
    echo "screenshots: $program wrote no picture" >&2
    status=1
  fi
done

if printf '%s\n' "${programs[@]}" | grep -qxE 'Corvane|Haldrin|Pessick'; then
  tool="$build/tests/programs_acq/acq_screenshots"
  if cmake --build "$build" --target acq_screenshots >/dev/null; then
    TAMRAK_SIMULATE=1 QT_QPA_PLATFORM=xcb \
      timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$tool" "$out" || status=1
  else
    echo "screenshots: cannot build acq_screenshots in $build" >&2
    status=1
  fi
fi
if printf '%s\n' "${programs[@]}" | grep -qx TamrakScope; then
  binary="$build/programs/Scope/TamrakScope"
  rm -f "$out/scope.png"
  # DA 0 at 2.5 V on ai0, the 100 Hz sine on ai5, the 20 Hz sawtooth on
  # ai10, triggered on the sawtooth.
  if [[ -x "$binary" ]]; then
    TAMRAK_SIMULATE=1 TAMRAK_SCREENSHOT="$out/scope.png" QT_QPA_PLATFORM=xcb \
      timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
      "$binary" --channels 0,5,10 --rate 100000 --da 0=2.5 --trigger-input 10 --run || true
  fi
  if [[ -s "$out/scope.png" ]]; then
    echo "screenshots: wrote $out/scope.png"
  else
    echo "screenshots: TamrakScope wrote no picture" >&2
    status=1
  fi
fi
exit $status
