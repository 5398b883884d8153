#!/usr/bin/env bash
# Runs every test suite: the default build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# then the slow suites in .ci/steps (QEMU guest, Wine). A slow suite whose
# tools are not installed is reported as skipped (scripts/deps.sh --all
# installs them). Prints one summary line per suite; exits non-zero if any
# suite failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
summary=()
failed=0

source .ci/lib/ctest_counts.sh

# ctest's closing line "N% tests passed, F tests failed out of T" becomes
# "<suite>: P passed, F failed".
ctest_summary() {
  local suite=$1 log=$2 counts
  counts=$(passed=0 failed=0; ctest_add_counts "$log" "$suite" >/dev/null; echo "$passed $failed")
  local p=${counts% *} f=${counts#* }
  if [[ $p -eq 0 && $f -eq 1 ]] && ! grep -q "tests failed out of" "$log"; then
    summary+=("$suite: 0 passed, 1 failed (no test result; see $log)")
  else
    summary+=("$suite: $p passed, $f failed")
  fi
  [[ $f -eq 0 ]] || failed=1
}

run_preset() {
  local preset=$1 labels_excluded=$2 log=build/$1-ctest.log
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset-configure.log" 2>&1; then
    cat "build/$preset-configure.log"; summary+=("$preset: 0 passed, 1 failed (configure)"); failed=1; return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: 0 passed, 1 failed (build)"); failed=1; return
  fi
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" --timeout 180 ${labels_excluded:+-LE "$labels_excluded"} 2>&1 | tee "$log"
  ctest_summary "$preset" "$log"
}

mkdir -p build
# The slow suites run once, from their own steps, not under every preset.
slow='usbvm|wine'
run_preset default "$slow"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
# The Python tests (label python) load the library into an interpreter that lacks
# the sanitizer runtimes: they run in the default build only.
run_preset asan "$slow|bench|python"
run_preset tsan "$slow|bench|python"

# A step names the tools it needs in a line "# requires: tool tool ...".
for step in .ci/steps/*.sh; do
  [[ -f "$step" ]] || continue
  suite=$(basename "$step" .sh)
  missing=""
  for tool in $(sed -n 's/^# requires: *//p' "$step"); do
    command -v "$tool" >/dev/null 2>&1 || missing+=" $tool"
  done
  if [[ -n "$missing" ]]; then
    summary+=("$suite: skipped (not installed:$missing; scripts/deps.sh --all installs it)")
    continue
  fi
  echo "== $suite"
  log=build/step-$suite.log
  bash "$step" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  line=$(grep -E "^$suite: [0-9]+ passed, [0-9]+ failed" "$log" | tail -1)
  summary+=("${line:-$suite: 0 passed, 1 failed (no summary line)}")
  [[ $status -eq 0 && -n "$line" ]] || failed=1
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
