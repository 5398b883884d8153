#!/usr/bin/env bash
# The five programs on Windows: cross-builds them for x86 and x64 (presets
# windows-x86 and windows-x64, beside the Tamrak.dll of the same build) and
# drives each from the keyboard under Wine on virtual devices, on an Xvfb
# display (tests labelled win32_programs, one program at a time). Prints
# "wine_programs: N passed, N failed" and exits non-zero on any failure.
# requires: i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine xvfb-run xauth
set -uo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/ctest_counts.sh
source .ci/lib/preset_build.sh
jobs=$(nproc)
mkdir -p build
export WINEPREFIX=$PWD/build/wineprefix-programs
export WINEDEBUG=-all

# The part that needs the display: the step runs itself again under
# xvfb-run with the built presets. One display and one prefix for both
# builds; the tests run one at a time (a program that comes up takes the
# keyboard focus from another).
if [[ "${1:-}" == "--on-display" ]]; then
  shift
  tests/wine_programs/wine_prefix.sh
  for preset in "$@"; do
    echo "== $preset: the programs under Wine"
    ctest --test-dir "build/$preset" -L win32_programs --timeout 300 --output-on-failure 2>&1 |
      tee "build/$preset-programs-ctest.log"
  done
  wineserver -w 2>/dev/null || true
  exit 0
fi

passed=0
failed=0
built=()
for preset in windows-x86 windows-x64; do
  if ! preset_build wine_programs "$preset" "build/$preset-programs-configure.log" \
    Ostrel Wendral Corvane Haldrin Pessick wine_program_driver; then
    failed=$((failed + 1))
    continue
  fi
  built+=("$preset")
done

if ((${#built[@]} > 0)); then
  rm -f build/windows-x86-programs-ctest.log build/windows-x64-programs-ctest.log
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash "$0" --on-display "${built[@]}"
fi

for preset in "${built[@]}"; do
  log=build/$preset-programs-ctest.log
  [[ -f $log ]] || touch "$log"
  ctest_add_counts "$log" "wine_programs: $preset" || true
done

echo "wine_programs: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
