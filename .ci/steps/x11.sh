#!/usr/bin/env bash
# The five programs and TamrakScope under a real X server: each starts under Xvfb on virtual
# devices, shows its main dialog and About box and writes the picture; the
# acquisition programs are also driven at work (scripts/screenshots.sh, into
# build/ci-screenshots). Checks first that a font for the Chinese texts is
# installed. Uses the default preset's build (or TAMRAK_BUILD_DIR). Prints
# "x11: N passed, N failed".
# requires: xvfb-run xauth
set -uo pipefail
cd "$(dirname "$0")/../.."

build=${TAMRAK_BUILD_DIR:-build/default}
programs=(Ostrel Wendral Corvane Haldrin Pessick)
if [[ ! -x $build/programs/Pessick/Pessick ]]; then
  mkdir -p build
  cmake --preset default >build/x11-configure.log 2>&1 && cmake --build --preset default -j "$(nproc)" --target "${programs[@]}"
fi

passed=0
failed=0
# The About box and the messages are Chinese: without a CJK font they show
# as empty boxes.
if command -v fc-list >/dev/null && fc-list :lang=zh | grep -q .; then
  passed=$((passed + 1))
else
  echo "x11: no font for Chinese text (Debian: fonts-noto-cjk)"
  failed=$((failed + 1))
fi

out=build/ci-screenshots
rm -rf "$out"
if [[ ! -x $build/programs/Scope/TamrakScope ]]; then
  cmake --build "$build" -j "$(nproc)" --target TamrakScope >/dev/null
fi
scripts/screenshots.sh -b "$build" -o "$out" "${programs[@]}" TamrakScope
for picture in "${programs[@]}" Corvane-running Haldrin-running Pessick-running scope; do
  if [[ -s $out/$picture.png ]]; then
    passed=$((passed + 1))
  else
    echo "x11: no picture $out/$picture.png"
    failed=$((failed + 1))
  fi
done
echo "x11: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
