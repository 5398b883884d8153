#!/usr/bin/env bash
# The usbvm suite: the libusb backend against gadget devices in a QEMU guest.
# Runs the tests labelled usbvm in the default build directory.
# requires: qemu-system-x86_64 cpio
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${TAMRAK_BUILD_DIR:-build/default}
# The guest kernel is fetched by package name; that needs the package lists.
if ! apt-cache depends linux-image-amd64 2>/dev/null | grep -q 'Depends: linux-image-[0-9]'; then
  apt-get update -qq || true
fi
log=$(mktemp)
ctest --test-dir "$build" -L usbvm --output-on-failure 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log")
failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run)' "$log")
skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log")
rm -f "$log"
if ((rc != 0 && failed == 0)); then failed=1; fi
if ((passed + failed + skipped == 0)); then
  echo "usbvm: no usbvm tests found in $build" >&2
  failed=1
  rc=1
fi
echo "usbvm: $passed passed, $failed failed, $skipped skipped"
((rc == 0))
