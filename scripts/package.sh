#!/usr/bin/env bash
# Builds the Debian package: a Release build configured for /usr (so the
# library goes to Debian's multiarch folder) in build/package, without the
# tests and benchmarks, then cpack -G DEB (cmake/PackageDebian.cmake). Prints
# the .deb's path; install it with `sudo apt install ./tamrak_*.deb`.
#   scripts/package.sh [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAMRAK_BUILD_TESTS=OFF -DTAMRAK_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "${TAMRAK_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/tamrak_*.deb
