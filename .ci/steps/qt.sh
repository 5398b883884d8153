#!/usr/bin/env bash
# Programs under a real X server: Ostrel and Wendral start under Xvfb on
# virtual devices, show their main dialog and About box, and write the
# picture (scripts/screenshots.sh into build/ci-screenshots). Uses the
# default preset's build (or TAMRAK_BUILD_DIR). Prints "qt: N passed, N failed".
# requires: xvfb-run xauth
set -uo pipefail
cd "$(dirname "$0")/../.."

build=${TAMRAK_BUILD_DIR:-build/default}
if [[ ! -x $build/programs/Ostrel/Ostrel ]]; then
  cmake --preset default >build/qt-configure.log 2>&1 && cmake --build --preset default -j "$(nproc)" --target Ostrel Wendral
fi

passed=0
failed=0
# The About box and the messages are Chinese: without a CJK font they show
# as empty boxes.
if command -v fc-list >/dev/null && fc-list :lang=zh | grep -q .; then
  passed=$((passed + 1))
else
  echo "qt: no font for Chinese text (Debian: fonts-noto-cjk)"
  failed=$((failed + 1))
fi
for program in Ostrel Wendral; do
  if scripts/screenshots.sh -b "$build" -o build/ci-screenshots "$program"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "qt: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
