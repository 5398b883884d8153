#!/usr/bin/env bash
# The acquisition programs under a real X server: Corvane, Haldrin and
# Pessick start under Xvfb on virtual devices, show their main dialog and
# About box, and write the picture (scripts/screenshots.sh into
# build/ci-screenshots). Uses the default preset's build (or
# TAMRAK_BUILD_DIR). Prints "programs_acq: N passed, N failed".
# requires: xvfb-run xauth
set -uo pipefail
cd "$(dirname "$0")/../.."

build=${TAMRAK_BUILD_DIR:-build/default}
programs=(Corvane Haldrin Pessick)
if [[ ! -x $build/programs/Corvane/Corvane || ! -x $build/programs/Haldrin/Haldrin || ! -x $build/programs/Pessick/Pessick ]]; then
  mkdir -p build
  cmake --preset default >build/programs_acq-configure.log 2>&1 &&
    cmake --build --preset default -j "$(nproc)" --target "${programs[@]}"
fi

passed=0
failed=0
for program in "${programs[@]}"; do
  if scripts/screenshots.sh -b "$build" -o build/ci-screenshots "$program"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "programs_acq: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
