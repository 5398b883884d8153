#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already installed. `--all` also takes the packages of the slow suites
# (QEMU guest, Windows cross builds under Wine), which the quick start leaves
# out. Runs apt-get through sudo when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(.ci/packages/base.txt .ci/packages/qt.txt)
if [[ "${1:-}" == "--all" ]]; then
  lists=(.ci/packages/*.txt)
fi

existing=()
for list in "${lists[@]}"; do [[ -f "$list" ]] && existing+=("$list"); done
lists=("${existing[@]}")

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

# A packages file may ask for a foreign architecture in a comment line
# `# architecture: i386`; such lists are only read with --all.
for list in "${lists[@]}"; do
  [[ -f "$list" ]] || continue
  arch=$(sed -n 's/^# architecture: *//p' "$list")
  if [[ -n "$arch" ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "deps: adding architecture $arch for $list"
    $sudo dpkg --add-architecture "$arch"
    need_update=1
  fi
done

missing=()
for pkg in $(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 && -z "${need_update:-}" ]]; then
  echo "deps: everything is installed"
  exit 0
fi
echo "deps: installing ${missing[*]:-(nothing; updating lists)}"
$sudo apt-get update -q
if [[ ${#missing[@]} -gt 0 ]]; then
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
